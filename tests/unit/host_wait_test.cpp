// The one way the layer waits: every blocking call looks at a signal before it
// is made again, and a wait ends at the first SIGTERM, SIGHUP or SIGINT.
#include "platform/host_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/program_end.h"
#include "platform/signals.h"
#include "tests/support/mock_system_calls.h"

namespace nodeguard::host {
namespace {

using ::testing::_;
using ::testing::DoDefault;
using ::testing::Invoke;

class HostWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallSignalHandlers(); }
  void TearDown() override {
    SetHangupTaker(nullptr);
    ResetSignals();
  }
  testing::HostCalls calls_;
};

// A poll that a signal interrupts in the middle of the wait.
auto InterruptedBy(int signal) {
  return Invoke([signal](pollfd*, nfds_t, int) {
    NoteSignal(signal);
    errno = EINTR;
    return -1;
  });
}

struct SignalCase {
  const char* name;
  int signal;
  bool lineTakesHangups;
  bool ending;                  // the program is giving the terminal and the line back
  std::optional<int> exitCode;  // the program ends with it; none: the wait returns kSignal
  bool breakPending;
};

TEST_F(HostWaitTest, AWaitEndsAtTheFirstSignal) {
  const SignalCase cases[] = {
      {"SIGTERM", SIGTERM, false, false, 143, false},
      {"SIGQUIT ends like SIGTERM", SIGQUIT, false, false, 128 + SIGQUIT, false},
      {"SIGUSR1", SIGUSR1, false, false, 128 + SIGUSR1, false},
      {"SIGALRM", SIGALRM, false, false, 128 + SIGALRM, false},
      {"SIGHUP with no line", SIGHUP, false, false, 129, false},
      {"SIGHUP with a line is its hang-up", SIGHUP, true, false, std::nullopt, false},
      {"SIGINT is the Ctrl-Break", SIGINT, false, false, std::nullopt, true},
      {"SIGTERM while the program ends", SIGTERM, false, true, std::nullopt, false},
  };
  for (const auto& row : cases) {
    ResetSignals();
    bool hungUp = false;
    SetHangupTaker(row.lineTakesHangups ? std::function<bool()>([&] { return hungUp = true; })
                                        : nullptr);
    if (row.ending) BeginEnding();
    EXPECT_CALL(calls_, Poll(_, _, _)).WillOnce(InterruptedBy(row.signal));
    std::optional<int> ended;
    WaitEnd end = WaitEnd::kReady;
    try {
      end = WaitForEvents(nullptr, 0, -1);
    } catch (const ProgramEnd& programEnd) {
      ended = programEnd.exitCode;
    }
    EXPECT_EQ(ended, row.exitCode) << row.name;
    if (!row.exitCode) {
      EXPECT_EQ(end, WaitEnd::kSignal) << row.name;
    }
    EXPECT_EQ(BreakPending(), row.breakPending) << row.name;
    EXPECT_EQ(hungUp, row.lineTakesHangups) << row.name;
    ::testing::Mock::VerifyAndClearExpectations(&calls_);
  }
}

TEST_F(HostWaitTest, ASignalWokenWaitSeesTheSignalEvenWhenAnEntryIsReady) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  raise(SIGTERM);  // the handler writes the wake descriptor
  pollfd entry{ends[0], POLLIN, 0};
  EXPECT_THROW(WaitForEvents(&entry, 1, 1000), ProgramEnd);
  close(ends[0]);
  close(ends[1]);
}

TEST_F(HostWaitTest, AnInterruptedCallIsMadeAgainOnlyWhenTheSignalLetsItBe) {
  int calls = 0;
  auto interruptedOnce = [&calls](int signal) {
    return [&calls, signal] {
      if (++calls == 1) {
        if (signal) NoteSignal(signal);
        errno = EINTR;
        return -1;
      }
      return 7;
    };
  };
  EXPECT_EQ(RetryAfterSignal(ActOnInterruption, interruptedOnce(SIGINT)), 7)
      << "a Ctrl-Break waits for the console";
  EXPECT_EQ(calls, 2);

  calls = 0;
  ResetSignals();
  EXPECT_THROW(RetryAfterSignal(ActOnInterruption, interruptedOnce(SIGTERM)), ProgramEnd);
  EXPECT_EQ(calls, 1) << "SIGTERM ends the program before the call is made again";

  calls = 0;
  ResetSignals();
  BeginEnding();
  EXPECT_EQ(RetryAfterSignal(ActOnInterruption, interruptedOnce(SIGTERM)), -1)
      << "while ending, a signal gives up";
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(calls, 1);
}

TEST_F(HostWaitTest, TheLastWritesAtTheEndWaitABoundedTime) {
  // A console that takes nothing (stopped with Ctrl-S, a terminal that froze):
  // while the program runs, a write waits for it as a DOS program would; once the
  // program is giving the terminal back, the wait for room is at most 2 s.
  struct Row {
    const char* name;
    bool ending;
    int timeoutMs;  // of the wait for room
  };
  for (const Row& row : {Row{"while the program runs", false, -1},
                         Row{"at the end", true, 2000}}) {
    ResetSignals();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    const std::string full(1 << 16, 'x');
    while (::write(ends[1], full.data(), full.size()) > 0) {
    }
    if (row.ending) BeginEnding();
    std::vector<int> timeouts;
    EXPECT_CALL(calls_, Poll(_, _, _)).WillRepeatedly(Invoke([&](pollfd*, nfds_t, int timeoutMs) {
      timeouts.push_back(timeoutMs);
      return 0;  // no room came
    }));
    WriteAllWaiting(ends[1], "\x1b[0m\x1b[r\x1b[?25h");
    EXPECT_EQ(timeouts, std::vector<int>{row.timeoutMs}) << row.name;
    ::testing::Mock::VerifyAndClearExpectations(&calls_);
    ::close(ends[0]);
    ::close(ends[1]);
  }
}

}  // namespace
}  // namespace nodeguard::host
