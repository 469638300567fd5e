// The door's lock file on the real host, with the failures a host can have
// injected through the system-call table.
#include "launcher/lock/door_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/mock_system_calls.h"
#include "tests/support/temp_directory.h"

namespace nodeguard::launcher {
namespace {

namespace fs = std::filesystem;
using ::testing::_;
using ::testing::DoDefault;
using ::testing::SetErrnoAndReturn;

// Each test works on a real temporary directory, held open as dirFd_, and on a table of host
// calls. A call that a test scripts nothing for goes through to the host, so Content can check
// what really reached the disk.
class DoorLockTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can use dirFd_ without
  // checking it.
  void SetUp() override {
    dirFd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd_, 0);
  }
  void TearDown() override { ::close(dirFd_); }
  // Reads by path through a stream of its own, not through the lock's descriptor, so it sees what
  // another reader would. An empty file and an absent one both give an empty string.
  std::string Content() {
    std::ifstream in(root_ / std::string(kLockName));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The file is opened here but not locked; a test that needs the lock held calls TryTake itself.
  DoorLock OpenLock() {
    std::string problem;
    auto lock = DoorLock::Open(dirFd_, problem);
    EXPECT_TRUE(lock) << problem;
    return std::move(*lock);
  }

  testing::TempDirectory directory_;
  // A reference into directory_, which therefore has to stay declared before it.
  const fs::path& root_ = directory_.Path();
  int dirFd_ = -1;
  testing::HostCalls calls_;
};

const LockRecord kRecord{4711, "/bbs/node2", std::nullopt, "2026-12-22T21:04:05+0100", "bbs1", "", ""};

TEST_F(DoorLockTest, TheRecordReplacesWhatTheFileHeld) {
  directory_.Put(std::string(kLockName), "pid 1\ndrop /a/much/longer/directory/name\n");
  DoorLock lock = OpenLock();
  std::string problem;
  ASSERT_TRUE(lock.TryTake(problem)) << problem;
  EXPECT_EQ(lock.WriteRecord(kRecord), 0);
  // Comparing the whole content shows that nothing of the older text is left behind the new
  // record.
  EXPECT_EQ(Content(), FormatLockRecord(kRecord));
  lock.ClearRecord();
  EXPECT_EQ(Content(), "");
}

// One scripted result of the write and the errno value WriteRecord must return for it. When the
// write returns 0 there is no errno to pass on, so WriteRecord has to supply EIO itself.
struct RecordFaultCase {
  const char* name;
  ssize_t result;  // of the write
  int error;
  int wantError;   // WriteRecord's
};

TEST_F(DoorLockTest, ARecordThatCannotBeWrittenSaysWhy) {
  DoorLock lock = OpenLock();
  const RecordFaultCase cases[] = {
      {.name = "disk full", .result = -1, .error = ENOSPC, .wantError = ENOSPC},
      {.name = "quota", .result = -1, .error = EDQUOT, .wantError = EDQUOT},
      {.name = "a write that stores nothing", .result = 0, .error = 0, .wantError = EIO},
  };
  for (const auto& row : cases) {
    // WillOnce allows a single call, so a second attempt after a failed or empty write would fail
    // the row. The expectation is cleared after each row, before the next one sets its own.
    EXPECT_CALL(calls_, Write(_, _, _)).WillOnce(SetErrnoAndReturn(row.error, row.result));
    EXPECT_EQ(lock.WriteRecord(kRecord), row.wantError) << row.name;
    ::testing::Mock::VerifyAndClearExpectations(&calls_);
  }
  // The write itself reaches the host this time; only the cutting of the file fails, and its errno
  // must come back the same way.
  EXPECT_CALL(calls_, Ftruncate(_, _)).WillOnce(SetErrnoAndReturn(EIO, -1));
  EXPECT_EQ(lock.WriteRecord(kRecord), EIO) << "the old record's rest cannot be cut";
}

// The record is synced only where other hosts read it, from the NFS server: on a
// local file system every reader is on this host, and the sync (0.5 ms on a local
// disk, far more under load) would buy nothing. A file system that cannot be told
// is taken for NFS.
TEST_F(DoorLockTest, TheRecordIsSyncedOnNfsAlone) {
  constexpr long kNfsType = 0x6969, kExt4Type = 0xEF53, kTmpfsType = 0x01021994;
  const struct {
    const char* name;
    long type;     // the file system's type, as fstatfs tells it
    int error;     // fstatfs's errno; 0 when it answers
    bool synced;
  } rows[] = {
      {"NFS", kNfsType, 0, true},
      {"ext4", kExt4Type, 0, false},
      {"tmpfs", kTmpfsType, 0, false},
      {"a file system that cannot be told", 0, EIO, true},
  };
  for (const auto& row : rows) {
    // ON_CALL fixes the answer without demanding a call, so the test does not care when or how
    // often the type is asked. It is set before OpenLock in case the question comes that early,
    // and each row's answer overrides the one before.
    ON_CALL(calls_, Fstatfs(_, _)).WillByDefault([&row](int, struct statfs* info) {
      if (row.error != 0) {
        errno = row.error;
        return -1;
      }
      *info = {};
      info->f_type = row.type;
      return 0;
    });
    // A new lock for each row, so nothing learned about the previous file system carries over. The
    // previous one is destroyed by then; if it still held its flock, TryTake would fail even
    // within this process.
    DoorLock lock = OpenLock();
    std::string problem;
    ASSERT_TRUE(lock.TryTake(problem)) << problem;
    // Two syncs for the two records written below, one each; with Times(0) a single sync fails the
    // row.
    EXPECT_CALL(calls_, Fdatasync(lock.Descriptor())).Times(row.synced ? 2 : 0);
    EXPECT_EQ(lock.WriteRecord(kRecord), 0) << row.name;
    EXPECT_EQ(lock.WriteRecord(kRecord), 0) << row.name << ": the marker's lines added";
    EXPECT_EQ(Content(), FormatLockRecord(kRecord)) << row.name;
    ::testing::Mock::VerifyAndClearExpectations(&calls_);
    if (row.synced) {
      EXPECT_CALL(calls_, Fdatasync(lock.Descriptor())).WillOnce(SetErrnoAndReturn(EIO, -1));
      EXPECT_EQ(lock.WriteRecord(kRecord), EIO) << row.name << ": a server that keeps nothing";
      ::testing::Mock::VerifyAndClearExpectations(&calls_);
    }
    // Called once the expectations are cleared, so a sync made while emptying the file would not
    // count.
    lock.ClearRecord();
  }
}

// The record is read as the file holds it now: on NFS the attributes are asked of
// the server first (AT_STATX_FORCE_SYNC), so that the client's copy of an older
// record is not what is read.
TEST_F(DoorLockTest, TheRecordIsReadAfterTheServerIsAsked) {
  DoorLock lock = OpenLock();
  EXPECT_EQ(lock.LookAtRecord().record, std::nullopt) << "an empty file names no holder";
  // Written by path while the lock keeps its descriptor open; the look below must find the new
  // text through that descriptor.
  directory_.Put(std::string(kLockName), FormatLockRecord(kRecord));
  {
    ::testing::InSequence order;
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself. Neither expectation has
    // an action, so both calls reach the host, and the sequence fails if the read comes first.
    EXPECT_CALL(calls_, Statx(lock.Descriptor(), ::testing::StrEq(""),
                              AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, _, _));
    EXPECT_CALL(calls_, Pread(lock.Descriptor(), _, _, 0));
  }
  const RecordLook look = lock.LookAtRecord();
  EXPECT_EQ(look.error, 0);
  ASSERT_TRUE(look.record);
  EXPECT_EQ(look.record->pid, kRecord.pid);
  EXPECT_EQ(look.record->host, kRecord.host);
  EXPECT_CALL(calls_, Statx(_, _, _, _, _)).WillOnce(SetErrnoAndReturn(EIO, -1));
  EXPECT_EQ(lock.LookAtRecord().error, EIO) << "a server that does not answer";
}

TEST_F(DoorLockTest, TakingTheLockNeverWaitsAndSaysWhatWentWrong) {
  DoorLock lock = OpenLock();
  std::string problem;
  // Four flock results serve three calls of TryTake: the third call uses up both EINTR and the
  // real lock. Requiring LOCK_NB in the arguments makes a waiting flock fail the test.
  EXPECT_CALL(calls_, Flock(_, LOCK_EX | LOCK_NB))
      .WillOnce(SetErrnoAndReturn(EWOULDBLOCK, -1))
      .WillOnce(SetErrnoAndReturn(ENOLCK, -1))
      .WillOnce(SetErrnoAndReturn(EINTR, -1))
      .WillOnce(DoDefault());
  EXPECT_FALSE(lock.TryTake(problem));
  // Both failures return false; the empty text is what tells a lock held elsewhere from a real
  // error.
  EXPECT_EQ(problem, "") << "held by another node: no problem";
  EXPECT_FALSE(lock.TryTake(problem));
  EXPECT_EQ(problem, "cannot lock .nodeguard.lock: " + std::string(std::strerror(ENOLCK)));
  problem.clear();
  EXPECT_TRUE(lock.TryTake(problem)) << "an interrupted try is made again";
}

TEST_F(DoorLockTest, ALinkOrAnotherKindOfFileIsRefused) {
  // The link's target does not exist, so an open that followed the link could create a file there.
  fs::create_symlink(root_ / "elsewhere", root_ / std::string(kLockName));
  std::string problem;
  EXPECT_FALSE(DoorLock::Open(dirFd_, problem));
  EXPECT_EQ(problem, ".nodeguard.lock is a symbolic link; refused");
  fs::remove(root_ / std::string(kLockName));
  // Opening a FIFO can block until its other end is opened, so this also checks that Open comes
  // back.
  ASSERT_EQ(::mkfifo((root_ / std::string(kLockName)).c_str(), 0600), 0);
  problem.clear();
  EXPECT_FALSE(DoorLock::Open(dirFd_, problem));
  EXPECT_EQ(problem, ".nodeguard.lock is not a regular file; refused");
}

TEST_F(DoorLockTest, ANewLockFileIsForTheGroupAlone) {
  // Under this mask a mode of 0660 given to open would end as 0600, so the file has the full
  // kLockMode only if the mode is set apart from the creation. The mask belongs to the whole
  // process and is put back at once.
  const mode_t before = ::umask(077);
  DoorLock lock = OpenLock();
  ::umask(before);
  struct stat info {};
  ASSERT_EQ(::stat((root_ / std::string(kLockName)).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, kLockMode);
}

}  // namespace
}  // namespace nodeguard::launcher
