// The caller's line as lockdoor watches it while the door runs: which descriptor it
// is, and a hang-up seen on a socket and a pseudo-terminal without a byte read.
#include "launcher/hang_up_watch.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "launcher/caller_line.h"

namespace nodeguard::launcher {
namespace {

// Bytes waiting on a descriptor, unread.
int Waiting(int fd) {
  int count = -1;
  ioctl(fd, FIONREAD, &count);
  return count;
}

TEST(HangUpWatch, ASocketWhoseCallerClosedHasHungUpAndItsBytesStayUnread) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  HangUpWatch watch(ends[0]);
  ASSERT_TRUE(watch.Watching());
  ASSERT_EQ(write(ends[1], "key", 3), 3);
  EXPECT_FALSE(watch.HungUp()) << "a caller's bytes are no hang-up";
  close(ends[1]);
  EXPECT_TRUE(watch.HungUp());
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
  EXPECT_EQ(CallerLineToWatch(ends[0]), ends[0]);
  EXPECT_EQ(CallerLineToWatch(slave), slave);
  EXPECT_EQ(CallerLineToWatch(pipeEnds[0]), -1) << "a pipe";
  EXPECT_EQ(CallerLineToWatch(devNull), -1) << "/dev/null is a character device, not a terminal";
  EXPECT_EQ(CallerLineToWatch(9999), -1) << "a descriptor that is not open";

  // Without a named descriptor: standard input, as the BBS left it.
  const int savedIn = dup(0);
  for (const int fd : {ends[1], slave, pipeEnds[0], devNull}) {
    dup2(fd, 0);
    const bool line = fd == ends[1] || fd == slave;
    EXPECT_EQ(CallerLineToWatch(std::nullopt), line ? 0 : -1) << "descriptor " << fd;
  }
  dup2(savedIn, 0);
  for (const int fd : {savedIn, ends[0], ends[1], master, slave, pipeEnds[0], pipeEnds[1], devNull})
    close(fd);
}

}  // namespace
}  // namespace nodeguard::launcher
