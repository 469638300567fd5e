// The caller's line as lockdoor watches it while the door runs: which descriptor it
// is, and a hang-up seen on a socket and a pseudo-terminal without a byte read.
#include "launcher/hang_up_watch.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "launcher/caller_line.h"

namespace nodeguard::launcher {
namespace {

// Bytes waiting on a descriptor, unread.
int Waiting(int fd) {
  // The count starts at -1 so that a failed ioctl cannot pass for an empty queue, which would be
  // 0.
  int count = -1;
  ioctl(fd, FIONREAD, &count);
  return count;
}

TEST(HangUpWatch, ASocketWhoseCallerClosedHasHungUpAndItsBytesStayUnread) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // The watch gets one end of the pair. The test plays the caller on the other end, ends[1].
  HangUpWatch watch(ends[0]);
  ASSERT_TRUE(watch.Watching());
  ASSERT_EQ(write(ends[1], "key", 3), 3);
  // Waiting bytes make the descriptor readable, just as a closed peer does, so HungUp has to tell
  // the two apart.
  EXPECT_FALSE(watch.HungUp()) << "a caller's bytes are no hang-up";
  close(ends[1]);
  EXPECT_TRUE(watch.HungUp());
  // All three bytes of "key" are still queued after two HungUp calls, so the bytes are left for
  // the program that serves the caller.
  EXPECT_EQ(Waiting(ends[0]), 3) << "the watch read from the line";
  close(ends[0]);
}

TEST(HangUpWatch, APseudoTerminalWhoseOtherSideClosedHasHungUp) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  HangUpWatch watch(slave);
  ASSERT_EQ(write(master, "k", 1), 1);
  EXPECT_FALSE(watch.HungUp());
  close(master);
  EXPECT_TRUE(watch.HungUp());
  close(slave);
}

TEST(HangUpWatch, NoLineNeverHangsUp) {
  // CallerLineToWatch answers -1 for no line, and this pins that the same value can go straight
  // into a watch.
  HangUpWatch watch(-1);
  EXPECT_FALSE(watch.Watching());
  EXPECT_FALSE(watch.HungUp());
}

TEST(CallerLineToWatch, ASocketOrATerminalAndNothingElse) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int devNull = open("/dev/null", O_RDONLY);
  // Builds a chosen line from a setting such as "fd:7", so the rows below differ in nothing but
  // the kind of descriptor.
  const auto named = [](int fd) {
    return ChooseCallerLine(1, "fd:" + std::to_string(fd), nullptr, std::nullopt,
                            IsSocketOrTerminal);
  };
  EXPECT_EQ(CallerLineToWatch(named(ends[0]), IsSocketOrTerminal), ends[0]);
  EXPECT_EQ(CallerLineToWatch(named(slave), IsSocketOrTerminal), slave);
  EXPECT_EQ(CallerLineToWatch(named(pipeEnds[0]), IsSocketOrTerminal), -1) << "a pipe";
  EXPECT_EQ(CallerLineToWatch(named(devNull), IsSocketOrTerminal), -1)
      << "/dev/null is a character device, not a terminal";
  EXPECT_EQ(CallerLineToWatch(named(9999), IsSocketOrTerminal), -1)
      << "a descriptor that is not open";

  // Without a descriptor of its own: standard input, as the BBS left it.
  const CallerLine byDefault =
      ChooseCallerLine(1, std::nullopt, nullptr, std::nullopt, IsSocketOrTerminal);
  const CallerLine stdio =
      ChooseCallerLine(1, std::nullopt, "stdio,telnet", std::nullopt, IsSocketOrTerminal);
  const CallerLine local =
      ChooseCallerLine(0, std::nullopt, nullptr, std::nullopt, IsSocketOrTerminal);
  // The loop puts other descriptors in place of the process's standard input, so a copy is kept to
  // restore it afterwards.
  const int savedIn = dup(0);
  for (const int fd : {ends[1], slave, pipeEnds[0], devNull}) {
    dup2(fd, 0);
    const bool line = fd == ends[1] || fd == slave;
    // The three lines were chosen before descriptor 0 was replaced. The answer still follows what
    // is on 0 now, so the kind is tested at the time of the call. A match is 0, not `fd`, since
    // dup2 made the copy there.
    for (const CallerLine* chosen : {&byDefault, &stdio, &local})
      EXPECT_EQ(CallerLineToWatch(*chosen, IsSocketOrTerminal), line ? 0 : -1)
          << "descriptor " << fd << ", " << chosen->words;
  }
  dup2(savedIn, 0);
  for (const int fd : {savedIn, ends[0], ends[1], master, slave, pipeEnds[0], pipeEnds[1], devNull})
    close(fd);
}

TEST(CallerLineToWatch, ExactlyTheLineThatWasChosen) {
  // A fixed rule in place of real descriptors: 0, 5 and 7 are lines, while 3 and 9 are not.
  const auto isLine = [](int fd) { return fd == 0 || fd == 5 || fd == 7; };
  const struct {
    const char* name;
    CallerLine line;
    int watched;
  } rows[] = {
      {"--line's descriptor, not standard input",
       ChooseCallerLine(1, "fd:7,telnet", "fd:5", 5, isLine), 7},
      {"DOOR32.SYS's handle", ChooseCallerLine(1, std::nullopt, nullptr, 5, isLine), 5},
      {"DOOR32.SYS's handle 0 is standard input",
       ChooseCallerLine(1, std::nullopt, nullptr, 0, isLine), 0},
      {"the environment's stdio", ChooseCallerLine(1, std::nullopt, "stdio", 5, isLine), 0},
      {"no entry: the line table's default",
       ChooseCallerLine(1, std::nullopt, nullptr, 9, isLine), 0},
      {"a device lockbanr opens itself",
       ChooseCallerLine(2, std::nullopt, "/dev/ttyS1", std::nullopt, isLine), -1},
      {"a setting that names no line", ChooseCallerLine(1, std::nullopt, "fd:x", 5, isLine), -1},
      {"a descriptor that is no line",
       ChooseCallerLine(1, std::nullopt, "fd:3", std::nullopt, isLine), -1},
  };
  // The rows fix the order of choice: "fd:7" beats both the environment's "fd:5" and handle 5.
  // Handle 9 is no line and falls back to 0, but a bad setting such as "fd:x" gives -1 and does
  // not fall back to handle 5.
  for (const auto& row : rows)
    EXPECT_EQ(CallerLineToWatch(row.line, isLine), row.watched) << row.name;
}

}  // namespace
}  // namespace nodeguard::launcher
