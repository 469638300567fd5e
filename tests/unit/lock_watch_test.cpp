#include "launcher/base/mount_facts.h"
#include "launcher/lock/lock_watch.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/system_calls.h"
#include "tests/support/mock_system_calls.h"
#include "tests/support/temp_directory.h"

namespace nodeguard::launcher {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr long kNfsType = 0x6969;     // statfs's f_type of NFS
constexpr long kExt4Type = 0xEF53;
constexpr long kTmpfsType = 0x01021994;
constexpr milliseconds kGrace{5000};

constexpr const char* kMountInfo =
    "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "40 22 0:45 / /bbs/doors rw,relatime shared:20 - nfs4 10.0.0.1:/ rw,vers=4.2\n"
    "41 22 0:46 / /mnt/with\\040blank rw shared:21 - nfs4 10.0.0.1:/x rw,vers=4.2\n";

TEST(MountPointOf, TheMountOfTheDevice) {
  EXPECT_EQ(MountPointOf(kMountInfo, 0, 45), "/bbs/doors");
  EXPECT_EQ(MountPointOf(kMountInfo, 254, 1), "/");
  // Kept as the kernel escapes it, as /proc/self/mountstats writes it too.
  EXPECT_EQ(MountPointOf(kMountInfo, 0, 46), "/mnt/with\\040blank");
  EXPECT_EQ(MountPointOf(kMountInfo, 0, 4), std::nullopt);
  EXPECT_EQ(MountPointOf("", 0, 45), std::nullopt);
}

constexpr const char* kMountStats =
    "device /dev/vda1 mounted on / with fstype ext4\n"
    "device 10.0.0.1:/ mounted on /bbs/doors with fstype nfs4 statvers=1.1\n"
    "\topts:\trw,vers=4.2,hard,proto=tcp,timeo=600,local_lock=none\n"
    "\tnfsv4:\tbm0=0xfdffbfff,bm1=0x40fdbe3e,acl=0x3,sessions,pnfs=not configured,"
    "lease_time=15,lease_expired=0\n"
    "device 10.0.0.2:/ mounted on /bbs/other with fstype nfs4 statvers=1.1\n"
    "\tnfsv4:\tbm0=0x1,lease_time=90\n"
    "device 10.0.0.3:/ mounted on /bbs/old with fstype nfs4 statvers=1.1\n"
    "\tnfsv4:\tbm0=0x1,acl=0x3\n";

TEST(LeaseOf, TheLeaseOnTheMountsOwnLine) {
  EXPECT_EQ(LeaseOf(kMountStats, "/bbs/doors"), seconds(15));
  EXPECT_EQ(LeaseOf(kMountStats, "/bbs/other"), seconds(90));
  // A kernel that does not show its lease, a mount that is not NFSv4, no such mount.
  EXPECT_EQ(LeaseOf(kMountStats, "/bbs/old"), std::nullopt);
  EXPECT_EQ(LeaseOf(kMountStats, "/"), std::nullopt);
  EXPECT_EQ(LeaseOf(kMountStats, "/bbs"), std::nullopt);
  EXPECT_EQ(LeaseOf("\tnfsv4:\tlease_time=15\n", "/bbs/doors"), std::nullopt);
  EXPECT_EQ(LeaseOf("device a mounted on /d with fstype nfs4\n\tnfsv4:\tlease_time=x5\n", "/d"),
            std::nullopt);
}

// The door, given SIGTERM's grace, must be over before the server can give the lock
// away; a check may be in flight and the last one may have begun a second ago.
TEST(UnconfirmedLimit, TheLeaseLessTheGraceAndTwoChecks) {
  EXPECT_EQ(UnconfirmedLimit(seconds(15), milliseconds(5000)), milliseconds(8000));
  EXPECT_EQ(UnconfirmedLimit(seconds(90), milliseconds(5000)), milliseconds(83000));
  EXPECT_EQ(UnconfirmedLimit(kShortestLease, milliseconds(5000)), milliseconds(3000));
  // Never below one check's time, whatever the lease.
  EXPECT_EQ(UnconfirmedLimit(seconds(5), milliseconds(5000)), kLockCheckInterval);
}

TEST(OnNfs, TellsNfsByTheFileSystemsType) {
  char path[] = "/tmp/nodeguard-watch-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  const struct {
    const char* name;
    long type;
    bool nfs;
  } rows[] = {
      {"NFS", kNfsType, true},
      {"ext4", kExt4Type, false},
      {"tmpfs", kTmpfsType, false},
  };
  for (const auto& row : rows) {
    testing::HostCalls calls;
    ON_CALL(calls, Fstatfs(fd, ::testing::_))
        .WillByDefault(::testing::Invoke([&](int, struct statfs* info) {
          *info = {};
          info->f_type = row.type;
          return 0;
        }));
    EXPECT_EQ(OnNfs(fd), row.nfs) << row.name;
  }
  testing::HostCalls calls;
  ON_CALL(calls, Fstatfs(fd, ::testing::_)).WillByDefault(::testing::SetErrnoAndReturn(EIO, -1));
  EXPECT_FALSE(OnNfs(fd)) << "a file system that cannot be asked";
  ::close(fd);
}

// A lock file as the watch meets it through the system-call table: statfs tells the
// file system's type, and each check of the lock (flock on the watch's own
// descriptor) waits for the answer the test gives it. The watch's clock is the
// test's, and moves only when the test moves it. A plain table, not a mock: the
// watch's detached thread calls it from its own thread until its very last call.
class ServerLock : public host::SystemCalls {
 public:
  explicit ServerLock(long type = kNfsType) : type_(type) {
    directory_.Put("lock", "");
    fd_ = ::open((directory_.Path() / "lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    previous_ = host::SetSystemCalls(this);
  }
  // Lets every check that waits confirm the lock, ends the watch and waits for its
  // thread's last call here (the close of its descriptor): the thread is detached.
  ~ServerLock() override {
    {
      std::lock_guard hold(mutex_);
      released_ = true;
      changed_.notify_all();
    }
    const bool watched = watch_ != nullptr;
    watch_.reset();
    if (watched) Await([this] { return closed_; }, "the watch to close its descriptor");
    host::SetSystemCalls(previous_);
    ::close(fd_);
  }

  int Fd() const { return fd_; }
  LockWatch* Start() {
    watch_ = LockWatch::Start(fd_, kGrace, [this] { return Now(); });
    return watch_.get();
  }

  // The answer to the next check that has none: 0 confirms the lock, an errno refuses it.
  void Answer(int error) {
    std::lock_guard hold(mutex_);
    answers_.push_back(error);
    changed_.notify_all();
  }
  // Until check `number` (from 1) has been sent to the server.
  void AwaitCheck(std::size_t number) {
    Await([&] { return checks_ >= number; }, "check " + std::to_string(number));
  }
  std::size_t Checks() {
    std::lock_guard hold(mutex_);
    return checks_;
  }
  void SetNow(milliseconds now) {
    std::lock_guard hold(mutex_);
    now_ = now;
  }
  std::size_t ClockReads() {
    std::lock_guard hold(mutex_);
    return clockReads_;
  }
  // Until the clock has been read `count` times in all.
  void AwaitClockReads(std::size_t count) {
    Await([&] { return clockReads_ >= count; }, "a look at the clock");
  }

  int Fstatfs(int fd, struct statfs* info) override {
    const int result = SystemCalls::Fstatfs(fd, info);
    if (result == 0) info->f_type = type_;
    return result;
  }
  int Fcntl(int fd, int command, int argument) override {
    const int result = SystemCalls::Fcntl(fd, command, argument);
    std::lock_guard hold(mutex_);
    if (command == F_DUPFD_CLOEXEC) watchFd_ = result;
    return result;
  }
  int Flock(int fd, int operation) override {
    std::unique_lock hold(mutex_);
    if (fd != watchFd_) {
      hold.unlock();
      return SystemCalls::Flock(fd, operation);
    }
    const std::size_t number = ++checks_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return released_ || answers_.size() >= number; });
    const int error = answers_.size() >= number ? answers_[number - 1] : 0;
    hold.unlock();
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
  int Close(int fd) override {
    const int result = SystemCalls::Close(fd);
    std::lock_guard hold(mutex_);
    if (fd == watchFd_) {
      closed_ = true;
      changed_.notify_all();
    }
    return result;
  }

 private:
  std::chrono::steady_clock::time_point Now() {
    std::lock_guard hold(mutex_);
    ++clockReads_;
    changed_.notify_all();
    return std::chrono::steady_clock::time_point(now_);
  }
  // Waits for what the watch's thread does; a minute is far more than it takes.
  template <class Done>
  void Await(Done done, const std::string& what) {
    std::unique_lock hold(mutex_);
    if (!changed_.wait_for(hold, std::chrono::minutes(1), done))
      ADD_FAILURE() << "no end to the wait for " << what;
  }

  const long type_;
  testing::TempDirectory directory_;
  int fd_ = -1;
  host::SystemCalls* previous_ = nullptr;
  std::unique_ptr<LockWatch> watch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int watchFd_ = -1;
  std::size_t checks_ = 0;
  std::vector<int> answers_;
  bool released_ = false;
  bool closed_ = false;
  milliseconds now_{0};
  std::size_t clockReads_ = 0;
};

TEST(LockWatch, ALockOnNfsIsWatchedAndALocalOneIsNot) {
  {
    ServerLock nfs(kNfsType);
    ASSERT_NE(nfs.Start(), nullptr) << "a lock on NFS is not watched";
    nfs.AwaitCheck(1);
  }
  for (const long type : {kExt4Type, kTmpfsType}) {
    ServerLock local(type);
    EXPECT_EQ(local.Start(), nullptr) << "a local lock (f_type " << std::hex << type << ") watched";
    EXPECT_EQ(local.Checks(), 0u);
  }
}

TEST(LockWatch, ALockTheServerRefusesIsLostAndSaysWhy) {
  const std::string ioError = std::strerror(EIO);
  const struct {
    const char* name;
    int error;
    std::string why;
  } rows[] = {
      {"another host has it", EWOULDBLOCK, "the server gave it to another host"},
      {"the client reports it lost", EIO, "the server refused it: " + ioError},
  };
  for (const auto& row : rows) {
    ServerLock server;
    LockWatch* const watch = server.Start();
    ASSERT_NE(watch, nullptr);
    server.AwaitCheck(1);
    EXPECT_EQ(watch->Lost(), std::nullopt) << row.name << ": lost before the server answered";
    server.Answer(row.error);
    EXPECT_FALSE(watch->ConfirmNow()) << row.name << ": a refused lock confirmed";
    EXPECT_EQ(watch->Lost(), row.why) << row.name;
    const auto cause = watch->Cause();
    ASSERT_TRUE(cause) << row.name;
    EXPECT_EQ(cause->kind, EndCause::Kind::kLockLost) << row.name;
    EXPECT_EQ(cause->why, row.why) << row.name;
  }
}

// A server that does not answer leaves the lock unconfirmed: lost once that has lasted
// longer than the door can be left running, well before the lease is over.
TEST(LockWatch, ALockUnconfirmedPastTheLimitIsLost) {
  ServerLock server;
  ASSERT_EQ(LeaseOfDescriptor(server.Fd()), std::nullopt)
      << "the test's file is on a mount that shows a lease of its own";
  LockWatch* const watch = server.Start();
  ASSERT_NE(watch, nullptr);
  server.AwaitCheck(1);  // never answered
  const milliseconds limit = UnconfirmedLimit(kShortestLease, kGrace);
  server.SetNow(limit);
  EXPECT_EQ(watch->Lost(), std::nullopt) << "lost at " << limit.count() << " ms, the limit itself";
  server.SetNow(limit + milliseconds(1));
  EXPECT_EQ(watch->Lost(), std::string("the server has not confirmed it for 3 s, and its lease is 10 s"))
      << "not lost " << limit.count() + 1 << " ms after the last confirmation began";
}

// Before the holder touches the marker or the record at its end: only a check begun
// after the call tells how the lock is now; one on its way before it tells nothing.
TEST(LockWatch, ConfirmNowWaitsForACheckBegunAfterTheCall) {
  for (const int last : {0, EIO}) {
    ServerLock server;
    LockWatch* const watch = server.Start();
    ASSERT_NE(watch, nullptr);
    server.AwaitCheck(1);
    const std::size_t reads = server.ClockReads();
    auto confirmed = std::async(std::launch::async, [watch] { return watch->ConfirmNow(); });
    server.AwaitClockReads(reads + 1);  // ConfirmNow waits, with an eye on the time
    server.Answer(0);                   // the check on its way before the call
    server.AwaitCheck(2);
    EXPECT_FALSE(confirmed.wait_for(milliseconds(100)) == std::future_status::ready)
        << "ConfirmNow took a check begun before it for confirmation";
    server.Answer(last);  // the check begun after it
    EXPECT_EQ(confirmed.get(), last == 0)
        << (last == 0 ? "the check begun after the call confirmed the lock"
                      : "the check begun after the call refused the lock");
  }
}

TEST(LockWatch, ALocalLockIsNotWatched) {
  char path[] = "/tmp/nodeguard-watch-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  EXPECT_EQ(LockWatch::Start(fd, milliseconds(5000)), nullptr);
  ::close(fd);
}

}  // namespace
}  // namespace nodeguard::launcher
