// The owner of the local terminal's settings, on a real pseudo-terminal with
// failures made through the system-call table.
#include "platform/terminal_guard.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/mock_system_calls.h"

namespace nodeguard::host {
namespace {

// A pseudo-terminal as the local terminal, cooked as a shell leaves it.
struct LocalTerminal {
  LocalTerminal() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "no pty";
    EXPECT_EQ(::tcgetattr(slave, &found), 0);
  }
  ~LocalTerminal() {
    ::close(master);
    ::close(slave);
  }
  termios Now() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(slave, &now), 0);
    return now;
  }

  int master = -1;
  int slave = -1;
  termios found{};
};

class TerminalGuardTest : public ::testing::Test {
 protected:
  LocalTerminal terminal_;
  const int slave_ = terminal_.slave;
  const termios found_ = terminal_.found;
  termios Now() const { return terminal_.Now(); }
  testing::HostCalls calls_;
};

using ::testing::_;
using ::testing::DoDefault;
using ::testing::SetErrnoAndReturn;

TEST_F(TerminalGuardTest, RawWhileHeldAndGivenBackAsFound) {
  {
    TerminalGuard guard(slave_);
    ASSERT_TRUE(guard.SetRaw());
    EXPECT_EQ(Now().c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(Now().c_cc[VMIN], 0);
  }
  EXPECT_EQ(Now().c_lflag, found_.c_lflag) << "given back when the guard goes";
}

TEST_F(TerminalGuardTest, SettingsThatCannotBeSavedAreNeverChanged) {
  // A terminal whose settings cannot be read is not set raw (its reads would wait
  // for a whole line), and nothing is given back to it.
  EXPECT_CALL(calls_, TcGetAttr(slave_, _)).WillOnce(SetErrnoAndReturn(EIO, -1));
  EXPECT_CALL(calls_, TcSetAttr(_, _, _)).Times(0);
  TerminalGuard guard(slave_);
  EXPECT_FALSE(guard.SetRaw());
  guard.Restore();
  EXPECT_EQ(Now().c_lflag, found_.c_lflag);
}

TEST_F(TerminalGuardTest, ARefusedRawModeLeavesTheTerminalAsFound) {
  EXPECT_CALL(calls_, TcSetAttr(slave_, _, _)).WillOnce(SetErrnoAndReturn(EIO, -1));
  TerminalGuard guard(slave_);
  EXPECT_FALSE(guard.SetRaw());
  ::testing::Mock::VerifyAndClearExpectations(&calls_);
  EXPECT_CALL(calls_, TcSetAttr(_, _, _)).Times(0);
  guard.Restore();
}

TEST_F(TerminalGuardTest, AnInterruptedGivingBackIsMadeAgain) {
  TerminalGuard guard(slave_);
  ASSERT_TRUE(guard.SetRaw());
  EXPECT_CALL(calls_, TcSetAttr(slave_, TCSANOW, _))
      .WillOnce(SetErrnoAndReturn(EINTR, -1))
      .WillOnce(DoDefault());
  guard.Restore();
  EXPECT_EQ(Now().c_lflag, found_.c_lflag);
}

}  // namespace
}  // namespace nodeguard::host
