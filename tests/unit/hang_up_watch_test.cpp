// The caller's line as lockdoor watches it while the door runs: which line it is,
// and a hang-up seen on a socket, a pseudo-terminal and a serial device without a
// byte read or a setting changed.
#include "launcher/line/hang_up_watch.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/base/signal_watch.h"
#include "launcher/door/door_group.h"
#include "platform/base/modem_lines.h"
#include "tests/support/mock_system_calls.h"

namespace nodeguard::launcher {
namespace {

using ::testing::_;
using ::testing::Invoke;

// Bytes waiting on a descriptor, unread.
int Waiting(int fd) {
  // The count starts at -1 so that a failed ioctl cannot pass for an empty queue, which would be
  // 0.
  int count = -1;
  ioctl(fd, FIONREAD, &count);
  return count;
}

CallerLine Named(const std::string& value) {
  return ChooseCallerLine(1, value, nullptr, std::nullopt, host::StandardStreams(),
                          IsSocketOrTerminal);
}

HangUpWatch WatchOf(const std::string& value) {
  std::string problem;
  auto watch = HangUpWatch::For(Named(value), problem);
  EXPECT_TRUE(watch) << value << ": " << problem;
  return watch ? std::move(*watch) : HangUpWatch();
}

struct Pty {
  Pty() { EXPECT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0); }
  ~Pty() {
    for (const int fd : {master, slave})
      if (fd >= 0) close(fd);
  }
  void HangUp() {
    close(master);
    master = -1;
  }
  int master = -1, slave = -1;
  char path[128] = {};
};

TEST(HangUpWatch, ASocketWhoseCallerClosedHasHungUpAndItsBytesStayUnread) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  HangUpWatch watch = WatchOf("fd:" + std::to_string(ends[0]));
  ASSERT_TRUE(watch.Watching());
  EXPECT_EQ(watch.LookAgainMs(), -1) << "a socket wakes the wait itself";
  ASSERT_EQ(write(ends[1], "key", 3), 3);
  EXPECT_FALSE(watch.HungUp()) << "a caller's bytes are no hang-up";
  close(ends[1]);
  EXPECT_TRUE(watch.HungUp());
  EXPECT_EQ(Waiting(ends[0]), 3) << "the watch read from the line";
  close(ends[0]);
}

TEST(HangUpWatch, APseudoTerminalWhoseOtherSideClosedHasHungUp) {
  Pty pty;
  HangUpWatch watch = WatchOf("fd:" + std::to_string(pty.slave));
  ASSERT_EQ(write(pty.master, "k", 1), 1);
  EXPECT_FALSE(watch.HungUp());
  pty.HangUp();
  EXPECT_TRUE(watch.HungUp());
}

TEST(HangUpWatch, ACallerWhoHungUpBeforeTheStartIsSeenAtOnce) {
  Pty byDescriptor, byPath;
  byDescriptor.HangUp();
  EXPECT_TRUE(IsSocketOrTerminal(byDescriptor.slave)) << "a hung-up terminal is still a terminal";
  EXPECT_TRUE(WatchOf("fd:" + std::to_string(byDescriptor.slave)).HungUp());
  // The name of a pseudo-terminal goes with its other side: nothing is left to open.
  const std::string path = byPath.path;
  byPath.HangUp();
  EXPECT_EQ(LineProblem(Named(path), IsSocketOrTerminal),
            "--line " + path + ": " + path + ": No such file or directory");
}

TEST(HangUpWatch, ADeviceIsOpenedForTheWatchAloneAndKeepsItsSettings) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  {
    HangUpWatch watch = WatchOf(pty.path);
    ASSERT_TRUE(watch.Watching());
    EXPECT_EQ(watch.LookAgainMs(), -1) << "a pseudo-terminal has no DCD to look at";
    ASSERT_EQ(write(pty.master, "typed ahead\n", 12), 12);
    EXPECT_FALSE(watch.HungUp());
    EXPECT_EQ(Waiting(pty.slave), 12) << "nothing read from the line";
    pty.HangUp();
    EXPECT_TRUE(watch.HungUp());
  }
  Pty again;
  ASSERT_EQ(tcsetattr(again.slave, TCSANOW, &before), 0);
  { HangUpWatch watch = WatchOf(again.path); }
  termios after{};
  ASSERT_EQ(tcgetattr(again.slave, &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the watch changed the settings";
}

// A cause that comes at the door group's third look, after two waits of 20 ms.
class ThirdLook : public EndWatch {
 public:
  std::optional<EndCause> Cause() override {
    if (++looks_ < 3) return std::nullopt;
    return EndCause{EndCause::Kind::kSignal, SIGTERM, {}};
  }
  int LookAgainMs() const override { return 20; }

 private:
  int looks_ = 0;
};

// Bytes the caller types ahead of the door wait on the line unread: they must not
// wake the door group's wait, or lockdoor would spin on them for as long as they wait.
TEST(HangUpWatch, BytesTypedAheadWakeNoWaitOfTheDoorGroup) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ASSERT_EQ(write(ends[1], "typed ahead", 11), 11);
  const pid_t door = fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    pause();
    _exit(0);
  }
  testing::HostCalls calls;
  std::vector<int> woken;  // what each wait of the group returned
  ON_CALL(calls, Poll(_, _, _)).WillByDefault(Invoke([&](pollfd* entries, nfds_t count, int ms) {
    const int ready = calls.host.Poll(entries, count, ms);
    if (count > 1) woken.push_back(ready);  // the signals and the watches: the group's wait
    return ready;
  }));
  sigset_t mask;
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &mask), 0);
  {
    SignalWatch signals;
    ASSERT_TRUE(signals.Ready());
    HangUpWatch line(ends[0]);
    ThirdLook third;
    EndWatch* const watches[] = {&line, &third};
    EXPECT_EQ(DoorGroup(door).WaitForEnd(signals, watches).kind, EndCause::Kind::kSignal);
    EXPECT_EQ(woken, (std::vector<int>{0, 0}))
        << "a wait woke for the caller's bytes (1: woken, 0: slept to its end)";
    EXPECT_EQ(Waiting(ends[0]), 11) << "the bytes were read";
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  kill(door, SIGKILL);
  waitpid(door, nullptr, 0);
  close(ends[0]);
  close(ends[1]);
}

TEST(HangUpWatch, NoLineNeverHangsUp) {
  HangUpWatch watch;
  EXPECT_FALSE(watch.Watching());
  EXPECT_FALSE(watch.HungUp());
}

// A serial port as its modem lines say it is: a pseudo-terminal whose TIOCMGET
// answers what the test's modem says.
TEST(HangUpWatch, ASerialLineHangsUpWhenDcdDropsOrItsModemLinesCannotBeRead) {
  for (const bool failing : {false, true}) {
    testing::HostCalls calls;
    int modemBits = TIOCM_DTR | TIOCM_CD;
    bool broken = false;
    ON_CALL(calls, Ioctl(_, TIOCMGET, _))
        .WillByDefault(Invoke([&](int, unsigned long, void* bits) {
          if (broken) {
            errno = EIO;
            return -1;
          }
          *static_cast<int*>(bits) = modemBits;
          return 0;
        }));
    Pty pty;
    HangUpWatch watch = WatchOf(pty.path);
    EXPECT_EQ(watch.LookAgainMs(), host::kCarrierCheckMs) << "DCD wakes no wait: it is looked at";
    EXPECT_FALSE(watch.HungUp());
    if (failing)
      broken = true;
    else
      modemBits = TIOCM_DTR;
    EXPECT_TRUE(watch.HungUp()) << (failing ? "the modem lines cannot be read" : "DCD dropped");
  }
}

TEST(HangUpWatch, ASerialDeviceIsClosedWithoutLoweringDtr) {
  testing::HostCalls calls;
  ON_CALL(calls, Ioctl(_, TIOCMGET, _)).WillByDefault(Invoke([](int, unsigned long, void* bits) {
    *static_cast<int*>(bits) = TIOCM_DTR | TIOCM_CD;
    return 0;
  }));
  Pty pty;
  termios settings{};
  ASSERT_EQ(tcgetattr(pty.slave, &settings), 0);
  settings.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &settings), 0);
  EXPECT_CALL(calls, TcSetAttr(_, _, _)).Times(0);
  HangUpWatch watch = WatchOf(pty.path);
  EXPECT_FALSE(watch.HungUp());
  ::testing::Mock::VerifyAndClearExpectations(&calls);
  bool hupclCleared = false;
  EXPECT_CALL(calls, TcSetAttr(_, _, _)).WillOnce(Invoke([&](int fd, int when, const termios* t) {
    hupclCleared = (t->c_cflag & HUPCL) == 0;
    return calls.host.TcSetAttr(fd, when, t);
  }));
  watch = HangUpWatch();
  EXPECT_TRUE(hupclCleared) << "the watch's close may be the line's last: HUPCL must go first";
}

TEST(HangUpWatch, ExactlyTheLineThatWasChosen) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  Pty pty;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int devNull = open("/dev/null", O_RDONLY);
  // A named descriptor is watched when it is a socket or a terminal.
  EXPECT_TRUE(WatchOf("fd:" + std::to_string(ends[0])).Watching());
  EXPECT_TRUE(WatchOf("fd:" + std::to_string(pty.slave)).Watching());

  // Standard input for stdio, no line and local operation, as the BBS left it.
  const auto local = ChooseCallerLine(0, std::nullopt, nullptr, std::nullopt,
                                      host::StandardStreams(), IsSocketOrTerminal);
  const CallerLine stdio = Named("stdio,telnet");
  const CallerLine socketLine = Named("fd:" + std::to_string(ends[0]));
  const int savedIn = dup(0);
  for (const int fd : {ends[1], pty.slave, pipeEnds[0], devNull}) {
    dup2(fd, 0);
    const bool line = fd == ends[1] || fd == pty.slave;
    for (const CallerLine* chosen : {&local, &stdio}) {
      std::string problem;
      EXPECT_EQ(HangUpWatch::For(*chosen, problem)->Watching(), line)
          << "descriptor " << fd << ", " << chosen->Words();
    }
    std::string problem;
    EXPECT_TRUE(HangUpWatch::For(socketLine, problem)->Watching())
        << "a chosen descriptor is never passed over for standard input";
  }
  dup2(savedIn, 0);
  for (const int fd : {savedIn, ends[0], ends[1], pipeEnds[0], pipeEnds[1], devNull}) close(fd);
}

TEST(HangUpWatch, ADeviceThatCannotBeOpenedIsAProblem) {
  std::string problem;
  EXPECT_FALSE(HangUpWatch::For(Named("/dev/nodeguard-no-such-line"), problem));
  EXPECT_EQ(problem, "cannot open /dev/nodeguard-no-such-line: No such file or directory");
}

}  // namespace
}  // namespace nodeguard::launcher
