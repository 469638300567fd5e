#include "launcher/lock/lock_watch.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/base/host_name.h"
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
constexpr seconds kLease{15};
constexpr const char* kMountPoint = "/bbs/doors";

// The door, given SIGTERM's grace, must be over before the server can give the lock
// away; a check may be in flight and the last one may have begun a check's time ago.
TEST(UnconfirmedLimit, TheLeaseLessTheGraceAndTheSlack) {
  EXPECT_EQ(UnconfirmedLimit(seconds(15), milliseconds(5000)), milliseconds(8000));
  EXPECT_EQ(UnconfirmedLimit(seconds(90), milliseconds(5000)), milliseconds(83000));
  EXPECT_EQ(UnconfirmedLimit(kShortestLease, milliseconds(5000)), milliseconds(3000));
  // Never below one check's time, whatever the lease.
  EXPECT_EQ(UnconfirmedLimit(seconds(5), milliseconds(5000)), kLockCheckInterval);
}

// A lock file as the watch meets it through the system-call table: statfs tells the
// file system's type; each confirmation (statx on the watch's first descriptor) and
// each lock check (flock on its second) waits for the answer the test gives it; the
// record is read from the real file, which the test writes. The watch's clock is the
// test's, and moves only when the test moves it. A plain table, not a mock: the
// watch's detached threads call it until their very last calls.
class ServerLock : public host::SystemCalls {
 public:
  explicit ServerLock(long type = kNfsType) : type_(type) {
    directory_.Put("lock", "");
    fd_ = ::open((directory_.Path() / "lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    previous_ = host::SetSystemCalls(this);
  }
  // Lets every request that waits go through, ends the watch and waits for its
  // threads' last calls here (the close of their descriptors): they are detached.
  ~ServerLock() override {
    {
      std::lock_guard hold(mutex_);
      released_ = true;
      changed_.notify_all();
    }
    const bool watched = watch_ != nullptr;
    watch_.reset();
    if (watched) Await([this] { return closed_ == 2; }, "the watch to close its descriptors");
    host::SetSystemCalls(previous_);
    ::close(fd_);
  }

  int Fd() const { return fd_; }
  LockWatch* Start() {
    watch_ = LockWatch::Start(fd_, kLease, kGrace, kMountPoint, [this] { return Now(); });
    return watch_.get();
  }
  // The watch of a holder whose record `ours` is in the file, once a confirmation
  // that surely knows the record to expect (the second) is on its way.
  LockWatch* StartHolding(const LockRecord& ours) {
    PutRecord(FormatLockRecord(ours));
    LockWatch* const watch = Start();
    if (watch == nullptr) return nullptr;
    watch->Expect(ours);
    Answer(0);
    AwaitConfirmation(2);
    return watch;
  }
  // The record in the lock file, as another run or this one wrote it.
  void PutRecord(const std::string& text) {
    ASSERT_EQ(::ftruncate(fd_, 0), 0);
    ASSERT_EQ(::pwrite(fd_, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }

  // The replies the mount's statistics show from the server from now on.
  void SetReplies(int count) {
    directory_.Put("mountstats",
                   "device 10.0.0.1:/ mounted on /bbs/doors with fstype nfs4 statvers=1.1\n"
                   "\txprt:\ttcp 0 0 1 0 0 " + std::to_string(count) + " " +
                       std::to_string(count) + " 0 1 0 2 0 0\n");
  }
  // Reads through the watch's own descriptor fail from now on with `error`, as on a
  // client that has lost the open file's state.
  void FailReads(int error) {
    std::lock_guard hold(mutex_);
    readError_ = error;
  }
  // The answer to the next confirmation that has none: 0 is the server's answer, an
  // errno a request that failed.
  void Answer(int error) { Give(confirmAnswers_, error); }
  // The answer to the next lock check that has none: 0 grants the lock again.
  void AnswerLock(int error) { Give(lockAnswers_, error); }
  // Until confirmation `number` (from 1) has been sent to the server.
  void AwaitConfirmation(std::size_t number) {
    Await([&] { return confirmations_ >= number; }, "confirmation " + std::to_string(number));
  }
  void AwaitLockCheck(std::size_t number) {
    Await([&] { return lockChecks_ >= number; }, "lock check " + std::to_string(number));
  }
  std::size_t Requests() {
    std::lock_guard hold(mutex_);
    return confirmations_ + lockChecks_;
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

  int OpenAt(int directoryFd, const char* path, int flags, mode_t mode) override {
    if (std::string(path) == "/proc/self/mountstats" &&
        std::filesystem::exists(directory_.Path() / "mountstats"))
      return SystemCalls::OpenAt(AT_FDCWD, (directory_.Path() / "mountstats").c_str(), flags, mode);
    return SystemCalls::OpenAt(directoryFd, path, flags, mode);
  }
  int Fstatfs(int fd, struct statfs* info) override {
    const int result = SystemCalls::Fstatfs(fd, info);
    if (result == 0) info->f_type = type_;
    return result;
  }
  int Fcntl(int fd, int command, int argument) override {
    const int result = SystemCalls::Fcntl(fd, command, argument);
    std::lock_guard hold(mutex_);
    if (command == F_DUPFD_CLOEXEC) (confirmFd_ == kNone ? confirmFd_ : checkFd_) = result;
    return result;
  }
  int Statx(int fd, const char* path, int flags, unsigned mask, struct statx* info) override {
    std::unique_lock hold(mutex_);
    if (fd != confirmFd_) {
      hold.unlock();
      return SystemCalls::Statx(fd, path, flags, mask, info);
    }
    EXPECT_TRUE(flags & AT_STATX_FORCE_SYNC) << "a confirmation the client answers itself";
    return Wait(hold, confirmations_, confirmAnswers_);
  }
  int Flock(int fd, int operation) override {
    std::unique_lock hold(mutex_);
    if (fd != checkFd_) {
      hold.unlock();
      return SystemCalls::Flock(fd, operation);
    }
    return Wait(hold, lockChecks_, lockAnswers_);
  }
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    {
      std::lock_guard hold(mutex_);
      if (fd == confirmFd_ && readError_ != 0) {
        errno = readError_;
        return -1;
      }
    }
    return SystemCalls::Pread(fd, buffer, count, offset);
  }
  // A closed descriptor's number is soon another file's (the mount's statistics,
  // read by the test's own calls): each of the watch's is counted once, and the
  // count made before the number can be taken again.
  int Close(int fd) override {
    std::lock_guard hold(mutex_);
    for (int* watched : {&confirmFd_, &checkFd_}) {
      if (fd != *watched) continue;
      *watched = kClosed;
      ++closed_;
      changed_.notify_all();
    }
    return SystemCalls::Close(fd);
  }

 private:
  void Give(std::vector<int>& answers, int error) {
    std::lock_guard hold(mutex_);
    answers.push_back(error);
    changed_.notify_all();
  }
  // One request: counted, then its answer waited for (every request goes through
  // once the test is over).
  int Wait(std::unique_lock<std::mutex>& hold, std::size_t& count, std::vector<int>& answers) {
    const std::size_t number = ++count;
    changed_.notify_all();
    changed_.wait(hold, [&] { return released_ || answers.size() >= number; });
    const int error = answers.size() >= number ? answers[number - 1] : 0;
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
  std::chrono::steady_clock::time_point Now() {
    std::lock_guard hold(mutex_);
    ++clockReads_;
    changed_.notify_all();
    return std::chrono::steady_clock::time_point(now_);
  }
  // Waits for what the watch's threads do; a minute is far more than they take.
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
  int readError_ = 0;
  static constexpr int kNone = -1;
  static constexpr int kClosed = -2;
  int confirmFd_ = kNone;
  int checkFd_ = kNone;
  std::size_t confirmations_ = 0;
  std::size_t lockChecks_ = 0;
  std::vector<int> confirmAnswers_;
  std::vector<int> lockAnswers_;
  bool released_ = false;
  int closed_ = 0;
  milliseconds now_{0};
  std::size_t clockReads_ = 0;
};

LockRecord RecordOf(pid_t pid, const std::string& host) {
  LockRecord record;
  record.pid = pid;
  record.dropDir = "/bbs/node1";
  record.started = "2027-01-02T10:00:00+0100";
  record.host = host;
  return record;
}

TEST(LockWatch, ALockOnNfsIsWatchedAndALocalOneIsNot) {
  {
    ServerLock nfs(kNfsType);
    ASSERT_NE(nfs.Start(), nullptr) << "a lock on NFS is not watched";
    nfs.AwaitConfirmation(1);
    nfs.AwaitLockCheck(1);
  }
  for (const long type : {kExt4Type, kTmpfsType}) {
    ServerLock local(type);
    EXPECT_EQ(local.Start(), nullptr) << "a local lock (f_type " << std::hex << type << ") watched";
    EXPECT_EQ(local.Requests(), 0u);
  }
}

// The server's refusal of the lock is its word that another host has it. A lock
// request that fails otherwise says nothing: on a soft mount an unanswered one fails
// with EIO, and a server in its grace period holds it until the grace is over.
TEST(LockWatch, OnlyTheServersRefusalOfTheLockLosesIt) {
  ServerLock server;
  LockWatch* const watch = server.Start();
  ASSERT_NE(watch, nullptr);
  server.AwaitLockCheck(1);
  server.AnswerLock(EIO);
  server.AwaitLockCheck(2);
  EXPECT_EQ(watch->Lost(), std::nullopt) << "a lock request that failed with EIO lost the lock";
  server.AnswerLock(EWOULDBLOCK);
  EXPECT_FALSE(watch->ConfirmNow()) << "a refused lock confirmed";
  EXPECT_EQ(watch->Lost(), std::string("the server gave it to another host"));
  const auto cause = watch->Cause();
  ASSERT_TRUE(cause);
  EXPECT_EQ(cause->kind, EndCause::Kind::kLockLost);
}

// The record in the lock file tells a lock dropped behind the holder's back: a
// second host that mounts the share under this host's name makes the server drop
// this host's locks without a word, and the next node takes the door.
TEST(LockWatch, ARecordNotTheHoldersLosesTheLock) {
  const std::string here = HostName();
  const LockRecord ours = RecordOf(::getpid(), here);
  const struct {
    const char* name;
    std::string record;  // what the file holds at the confirmation
    std::optional<std::string> lost;
  } rows[] = {
      {"its own record", FormatLockRecord(ours), std::nullopt},
      {"its own, with the marker's lines added", FormatLockRecord([&] {
         LockRecord more = ours;
         more.holder = "John Smith";
         more.bbs = "Velkor";
         return more;
       }()),
       std::nullopt},
      {"another host's", FormatLockRecord(RecordOf(77, "hostb")),
       "another host holds it now: hostb"},
      // Process 1 is never a lockdoor of this host.
      {"this host's name, a process it does not run as lockdoor",
       FormatLockRecord(RecordOf(1, here)), "another host mounts the share with this host's "
                                            "name, " + here},
      {"emptied", "", "its record was emptied: another run has held it and given it back"},
  };
  for (const auto& row : rows) {
    ServerLock server;
    LockWatch* const watch = server.StartHolding(ours);
    ASSERT_NE(watch, nullptr);
    server.PutRecord(row.record);
    server.Answer(0);
    server.Answer(0);
    EXPECT_EQ(watch->ConfirmNow(), !row.lost) << row.name;
    EXPECT_EQ(watch->Lost(), row.lost) << row.name;
  }
}

// A second host that mounts the share under this host's name makes the server drop
// this host's locks: the client, which goes on granting the lock again itself, fails
// every read through the holder's open file, while the server answers for the file.
TEST(LockWatch, AnOpenFileTheClientCannotReadLosesTheLock) {
  const std::string here = HostName();
  const LockRecord ours = RecordOf(::getpid(), here);
  const struct {
    const char* name;
    std::string record;  // what the file holds, read afresh
    std::string lost;
  } rows[] = {
      {"still its own record", FormatLockRecord(ours),
       "this host's NFS client lost it: the server dropped it, most likely because another "
       "host mounts the share with this host's name, " + here},
      {"another host's record by then", FormatLockRecord(RecordOf(77, "hostb")),
       "another host holds it now: hostb"},
  };
  for (const auto& row : rows) {
    ServerLock server;
    LockWatch* const watch = server.StartHolding(ours);
    ASSERT_NE(watch, nullptr);
    server.PutRecord(row.record);
    server.FailReads(EIO);
    server.Answer(0);
    EXPECT_FALSE(watch->ConfirmNow()) << row.name;
    EXPECT_EQ(watch->Lost(), row.lost) << row.name;
  }
}

// A server that does not answer leaves the lock unconfirmed: lost once that has lasted
// longer than the door can be left running, well before the lease is over.
TEST(LockWatch, ALockUnconfirmedPastTheLimitIsLost) {
  ServerLock server;
  LockWatch* const watch = server.Start();
  ASSERT_NE(watch, nullptr);
  server.AwaitConfirmation(1);  // never answered
  const milliseconds limit = UnconfirmedLimit(kLease, kGrace);
  server.SetNow(limit);
  EXPECT_EQ(watch->Lost(), std::nullopt) << "lost at " << limit.count() << " ms, the limit itself";
  server.SetNow(limit + milliseconds(1));
  EXPECT_EQ(watch->Lost(), std::string("the server has not answered for 8 s, and its lease "
                                       "is 15 s"))
      << "not lost " << limit.count() + 1 << " ms after the last confirmation began";
}

// A server that restarts answers again at once, in its grace period, while a lock
// request waits the grace period out: the answers keep the door.
TEST(LockWatch, AnswersKeepTheLockWhileALockRequestWaits) {
  ServerLock server;
  LockWatch* const watch = server.Start();
  ASSERT_NE(watch, nullptr);
  server.AwaitLockCheck(1);  // never answered
  const milliseconds step = UnconfirmedLimit(kLease, kGrace) / 2;
  for (std::size_t check = 1; check <= 4; ++check) {
    server.AwaitConfirmation(check);
    server.SetNow(step * static_cast<long>(check));
    server.Answer(0);
  }
  server.AwaitConfirmation(5);
  EXPECT_EQ(watch->Lost(), std::nullopt)
      << "lost while the server answered and a lock request waited for twice the limit";
}

// A server that answers this host (its replies in the mount's statistics grow) is no
// cut: the client is busy taking its locks back after the server's restart while the
// confirmation waits. The time counts from the last reply.
TEST(LockWatch, RepliesFromTheServerKeepTheLockWhileTheConfirmationWaits) {
  ServerLock server;
  server.SetReplies(10);
  LockWatch* const watch = server.Start();
  ASSERT_NE(watch, nullptr);
  server.AwaitConfirmation(1);  // never answered
  const milliseconds limit = UnconfirmedLimit(kLease, kGrace);
  server.SetNow(limit / 2);
  server.SetReplies(11);
  EXPECT_EQ(watch->Lost(), std::nullopt);
  server.SetNow(limit / 2 + limit);
  EXPECT_EQ(watch->Lost(), std::nullopt) << "lost at the limit after the last reply";
  server.SetNow(limit / 2 + limit + milliseconds(1));
  EXPECT_EQ(watch->Lost(), std::string("the server has not answered for 8 s, and its lease "
                                       "is 15 s"))
      << "not lost past the limit after the last reply";
}

// Before the holder touches the marker or the record at its end: only a confirmation
// begun after the call tells how the lock is now; one on its way before it tells nothing.
TEST(LockWatch, ConfirmNowWaitsForAConfirmationBegunAfterTheCall) {
  for (const int last : {0, EIO}) {
    ServerLock server;
    LockWatch* const watch = server.Start();
    ASSERT_NE(watch, nullptr);
    server.AwaitConfirmation(1);
    const std::size_t reads = server.ClockReads();
    auto confirmed = std::async(std::launch::async, [watch] { return watch->ConfirmNow(); });
    server.AwaitClockReads(reads + 1);  // ConfirmNow waits, with an eye on the time
    server.Answer(0);                   // the confirmation on its way before the call
    server.AwaitConfirmation(2);
    EXPECT_FALSE(confirmed.wait_for(milliseconds(100)) == std::future_status::ready)
        << "ConfirmNow took a confirmation begun before it";
    server.Answer(last);  // the one begun after it
    if (last == 0) {
      EXPECT_TRUE(confirmed.get()) << "the confirmation begun after the call";
      continue;
    }
    // A request that failed confirms nothing; the watch goes on until the limit.
    server.AwaitConfirmation(3);
    server.SetNow(UnconfirmedLimit(kLease, kGrace) + milliseconds(1));
    EXPECT_FALSE(confirmed.get()) << "confirmed past the limit";
  }
}

}  // namespace
}  // namespace nodeguard::launcher
