// The door's processes ended as a line's hang-up ends them: real processes below the
// test, the signals sent to them seen through the system-call table, and for the
// grace the group's clock the test's own, moved on by the waits alone; and the cause
// of the end, from the line and the signals that have come.
#include "launcher/door/door_group.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "launcher/base/signal_watch.h"
#include "tests/support/mock_system_calls.h"

namespace nodeguard::launcher {
namespace {

using std::chrono::milliseconds;
using ::testing::_;
using ::testing::Invoke;

class DoorGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &mask_), 0);
    ON_CALL(calls_, Kill(_, _)).WillByDefault(Invoke([this](pid_t pid, int number) {
      sent_.push_back({pid, number, now_});
      return calls_.host.Kill(pid, number);
    }));
  }
  void TearDown() override {
    // Those the group has not reaped (a failed test's) are ended here.
    for (const pid_t pid : started_) {
      if (::waitpid(pid, nullptr, WNOHANG) != 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }

  // A process of the door, started before the signals are watched (it must not
  // inherit their mask): the door itself, leading a group of its own, or one that
  // has left the group for a session of its own. `stubborn` ignores SIGHUP and SIGTERM.
  pid_t Start(bool leader, bool stubborn) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      if (leader)
        setpgid(0, 0);
      else
        setsid();
      if (stubborn) {
        signal(SIGHUP, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
      }
      [[maybe_unused]] const ssize_t n = write(ready[1], "", 1);
      for (;;) pause();
    }
    EXPECT_GT(pid, 0);
    if (leader) setpgid(pid, pid);
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    started_.push_back(pid);
    return pid;
  }

  // What the signals are sent to: the door's group (-pid) and the one that left it.
  struct Target {
    pid_t target;
    const char* name;
  };
  std::vector<Target> Targets(pid_t door, pid_t departed) const {
    return {{-door, "the door's group"}, {departed, "the process that left the group"}};
  }

  // The first signal `number` sent to `target` (a pid, or a group as -pid): its place
  // among all that were sent, or -1.
  long FirstSent(pid_t target, int number) const {
    const auto found = std::find_if(sent_.begin(), sent_.end(), [&](const Sent& one) {
      return one.target == target && one.number == number;
    });
    return found == sent_.end() ? -1 : found - sent_.begin();
  }

  struct Sent {
    pid_t target;
    int number;
    milliseconds at;  // by the test's clock
  };
  testing::HostCalls calls_;
  std::vector<Sent> sent_;
  milliseconds now_{0};
  std::vector<pid_t> started_;
  sigset_t mask_{};
};

// A door that saves its game on SIGHUP must get SIGHUP first, as on a modem's hang-up,
// in its group and wherever its processes have gone.
TEST_F(DoorGroupTest, SighupReachesTheGroupAndEachDescendantBeforeSigterm) {
  const pid_t door = Start(true, false);
  const pid_t departed = Start(false, false);
  SignalWatch signals;
  ASSERT_TRUE(signals.Ready());
  DoorGroup(door).EndAll(signals, kGracePeriod);
  for (const auto& [target, name] : Targets(door, departed)) {
    const long hangUp = FirstSent(target, SIGHUP);
    const long terminate = FirstSent(target, SIGTERM);
    EXPECT_GE(hangUp, 0) << "no SIGHUP for " << name;
    EXPECT_GE(terminate, 0) << "no SIGTERM for " << name;
    EXPECT_LT(hangUp, terminate) << "SIGTERM before SIGHUP for " << name;
  }
}

// SIGKILL comes once the grace after SIGTERM is over, and not before.
TEST_F(DoorGroupTest, SigkillComesWhenTheGraceIsOver) {
  const pid_t door = Start(true, true);
  const pid_t departed = Start(false, true);
  now_ = std::chrono::hours(1);  // the door has run for an hour
  // Each wait takes the whole of its time, at once.
  ON_CALL(calls_, Poll(_, _, _)).WillByDefault(
      Invoke([this](pollfd* entries, nfds_t count, int ms) {
        const int ready = calls_.host.Poll(entries, count, 0);
        if (ready == 0) now_ += milliseconds(std::max(ms, 0));
        return ready;
      }));
  SignalWatch signals;
  ASSERT_TRUE(signals.Ready());
  const DoorGroup::Ending ending = DoorGroup(door).EndAll(
      signals, kGracePeriod, [this] { return std::chrono::steady_clock::time_point(now_); });
  EXPECT_TRUE(ending.killed);
  for (const auto& [target, name] : Targets(door, departed)) {
    const long terminate = FirstSent(target, SIGTERM);
    const long kill = FirstSent(target, SIGKILL);
    ASSERT_GE(terminate, 0) << "no SIGTERM for " << name;
    ASSERT_GE(kill, 0) << "no SIGKILL for " << name;
    const milliseconds after = sent_[kill].at - sent_[terminate].at;
    EXPECT_GE(after, kGracePeriod) << "SIGKILL for " << name << " " << after.count()
                                   << " ms after SIGTERM, before the grace was over";
    EXPECT_LT(after, kGracePeriod + milliseconds(1000))
        << "SIGKILL for " << name << " " << after.count() << " ms after SIGTERM";
  }
}

// The caller's line as a test sets it: hung up or still there.
class FixedLine : public EndWatch {
 public:
  explicit FixedLine(bool hungUp) : hungUp_(hungUp) {}
  std::optional<EndCause> Cause() override {
    if (!hungUp_) return std::nullopt;
    return EndCause{EndCause::Kind::kHungUp, 0, {}};
  }

 private:
  bool hungUp_;
};

// A door that ended and left no process behind: lockdoor, the subreaper, has no
// child left, so no process can be left of the door, and none is looked for.
TEST_F(DoorGroupTest, ADoorThatLeftNothingBehindIsNotLookedFor) {
  const pid_t door = fork();
  if (door == 0) {
    setpgid(0, 0);
    _exit(0);
  }
  ASSERT_GT(door, 0);
  setpgid(door, door);
  std::vector<std::string> opened;
  ON_CALL(calls_, OpenAt(_, _, _, _))
      .WillByDefault(Invoke([this, &opened](int at, const char* path, int flags, mode_t mode) {
        opened.emplace_back(path);
        return calls_.host.OpenAt(at, path, flags, mode);
      }));
  SignalWatch signals;
  ASSERT_TRUE(signals.Ready());
  DoorGroup group(door);
  FixedLine line(false);
  EndWatch* const watches[] = {&line};
  const EndCause cause = group.WaitForEnd(signals, watches);
  EXPECT_EQ(cause.kind, EndCause::Kind::kDoorEnded);
  const DoorGroup::Ending ending = group.EndAll(signals, kGracePeriod);
  EXPECT_FALSE(ending.leftBehind);
  EXPECT_FALSE(ending.killed);
  EXPECT_TRUE(sent_.empty()) << "a signal was sent";
  for (const std::string& path : opened)
    EXPECT_FALSE(path.starts_with("/proc")) << "looked for the door's processes: " << path;
}

// A door that ends and leaves a grandchild of a double fork behind: the grandchild
// comes back to lockdoor, its subreaper, is found among lockdoor's children, and gets
// the signals of the end.
TEST_F(DoorGroupTest, ADoubleForkedGrandchildLeftBehindIsFoundAndEnded) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t door = fork();
  if (door == 0) {
    setpgid(0, 0);
    if (fork() == 0) {
      setsid();
      if (fork() == 0) {
        pid_t self = getpid();
        [[maybe_unused]] const ssize_t n = write(ready[1], &self, sizeof self);
        for (;;) pause();
      }
      _exit(0);
    }
    _exit(0);
  }
  ASSERT_GT(door, 0);
  setpgid(door, door);
  pid_t grandchild = 0;
  ASSERT_EQ(read(ready[0], &grandchild, sizeof grandchild),
            static_cast<ssize_t>(sizeof grandchild));
  close(ready[0]);
  close(ready[1]);
  started_.push_back(grandchild);
  SignalWatch signals;
  ASSERT_TRUE(signals.Ready());
  DoorGroup group(door);
  FixedLine line(false);
  EndWatch* const watches[] = {&line};
  EXPECT_EQ(group.WaitForEnd(signals, watches).kind, EndCause::Kind::kDoorEnded);
  const DoorGroup::Ending ending = group.EndAll(signals, kGracePeriod);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(ending.leftBehind);
  EXPECT_FALSE(ending.killed);
  const long hangUp = FirstSent(grandchild, SIGHUP);
  EXPECT_GE(hangUp, 0) << "no SIGHUP for the grandchild";
  EXPECT_EQ(::kill(grandchild, 0), -1) << "the grandchild outlived the door's end";
}

struct CauseRow {
  const char* name;
  bool hungUp;  // the line has hung up
  int sent;     // the signal that has come to lockdoor, 0 for none
  EndCause::Kind kind;
  int number;
};

// A signal that has come but that no wait has read yet, as when the wait woke for
// the line alone, counts as much as the line does.
TEST_F(DoorGroupTest, TheSignalsThatHaveComeCountWithTheLine) {
  const pid_t door = Start(true, false);
  const CauseRow rows[] = {
      {"the line hung up", true, 0, EndCause::Kind::kHungUp, 0},
      {"the BBS's SIGHUP with the hang-up", true, SIGHUP, EndCause::Kind::kHungUp, SIGHUP},
      {"SIGTERM with the hang-up", true, SIGTERM, EndCause::Kind::kSignal, SIGTERM},
      {"SIGHUP with the line still there", false, SIGHUP, EndCause::Kind::kSignal, SIGHUP},
  };
  for (const CauseRow& row : rows) {
    SignalWatch signals;
    ASSERT_TRUE(signals.Ready());
    if (row.sent != 0) {
      ASSERT_EQ(::kill(::getpid(), row.sent), 0) << row.name;
    }
    FixedLine line(row.hungUp);
    EndWatch* const watches[] = {&line};
    const EndCause cause = DoorGroup(door).WaitForEnd(signals, watches);
    EXPECT_EQ(cause.kind, row.kind) << row.name;
    EXPECT_EQ(cause.number, row.number) << row.name;
    signals.TakeArrived();  // none left for the next row
  }
}

// The BBS's SIGHUP that comes just after the line went, while the door's processes
// are ended, is named with the hang-up; nothing else changes the cause.
TEST_F(DoorGroupTest, TheBbssSighupWhileTheDoorEndsIsNamedWithTheHangUp) {
  const CauseRow rows[] = {
      {"a hang-up, then SIGHUP", true, SIGHUP, EndCause::Kind::kHungUp, SIGHUP},
      {"a hang-up, then SIGTERM", true, SIGTERM, EndCause::Kind::kHungUp, 0},
      {"a hang-up alone", true, 0, EndCause::Kind::kHungUp, 0},
      {"the door's own end, then SIGHUP", false, SIGHUP, EndCause::Kind::kDoorEnded, 0},
  };
  for (const CauseRow& row : rows) {
    SignalWatch signals;
    ASSERT_TRUE(signals.Ready());
    if (row.sent != 0) {
      ASSERT_EQ(::kill(::getpid(), row.sent), 0) << row.name;
    }
    const EndCause seen{row.hungUp ? EndCause::Kind::kHungUp : EndCause::Kind::kDoorEnded, 0, {}};
    const EndCause cause = CauseOnceEnded(seen, signals);
    EXPECT_EQ(cause.kind, row.kind) << row.name;
    EXPECT_EQ(cause.number, row.number) << row.name;
    signals.TakeArrived();  // none left for the next row
  }
}

}  // namespace
}  // namespace nodeguard::launcher
