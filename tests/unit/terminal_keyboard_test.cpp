// The terminal's input as the PC's keyboard, on a real pseudo-terminal.
#include "platform/terminal_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/signals.h"

namespace nodeguard::host {
namespace {

TEST(TerminalKeyboard, AFloodOfInputIsTakenInTurnWithoutLimitlessQueueing) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  // As much as the terminal takes at once: more keys than the queue holds.
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  const std::string chunk(1024, 'k');
  std::size_t typed = 0;
  for (ssize_t n; (n = ::write(master, chunk.data(), chunk.size())) > 0;) typed += static_cast<std::size_t>(n);
  ASSERT_GT(typed, 4096u) << "the terminal took too little to flood the queue";

  TerminalKeyboard keyboard(slave);
  ASSERT_TRUE(keyboard.KeyWaiting());
  // Some thousands are queued; the rest waits in the terminal. The terminal hands
  // what was typed on to its reader a buffer at a time, in its own time, so what
  // is left may show only after a while: waited for, never taken on luck.
  int left = 0;
  for (int tries = 0; left == 0 && tries < 200; ++tries) {
    pollfd entry{slave, POLLIN, 0};
    ::poll(&entry, 1, 50);
    ASSERT_EQ(::ioctl(slave, FIONREAD, &left), 0);
  }
  EXPECT_GT(left, 0) << "the terminal was read empty into the queue";
  // Taken until every key typed is in, with the same patience for the terminal.
  std::size_t taken = 0;
  for (int idle = 0; taken < typed && idle < 200;) {
    if (!keyboard.KeyWaiting()) {
      pollfd entry{slave, POLLIN, 0};
      ::poll(&entry, 1, 50);
      ++idle;
      continue;
    }
    idle = 0;
    const auto key = keyboard.WaitKey();
    ASSERT_EQ(key, std::optional<std::uint8_t>('k'));
    ++taken;
  }
  EXPECT_FALSE(keyboard.KeyWaiting()) << "no key beyond those typed";
  EXPECT_EQ(taken, typed) << "every key typed is taken, none lost";
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace nodeguard::host
