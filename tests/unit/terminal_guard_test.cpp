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

using ::testing::_;
using ::testing::DoDefault;
using ::testing::SetErrnoAndReturn;

class TerminalGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(slave_, &found_), 0);
    ASSERT_NE(found_.c_lflag & ICANON, 0u);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  termios Now() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(slave_, &now), 0);
    return now;
  }

  int master_ = -1;
  int slave_ = -1;
  termios found_{};
  testing::HostCalls calls_;
};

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
