#include "platform/terminal_guard.h"

#include <cerrno>

#include "platform/system_calls.h"

namespace nodeguard::host {
namespace {

// TCSANOW, not TCSADRAIN: a terminal that stops reading must not hold the change
// (and so the program's end) for ever. The output settings are never changed, so
// output already queued is the same either way. A change never waits, so an
// interrupted one is simply made again; the signal is acted on by the next wait.
int SetAttributes(int fd, const termios& settings) {
  int result;
  do result = Sys().TcSetAttr(fd, TCSANOW, &settings);
  while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

TerminalGuard::TerminalGuard(int fd) : fd_(fd) { saved_ = tcgetattr(fd_, &original_) == 0; }

TerminalGuard::~TerminalGuard() { Restore(); }

bool TerminalGuard::SetRaw() {
  if (!saved_) return false;
  termios raw = original_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // VMIN 0 and VTIME 0: a read returns what is there, at once; waits use poll.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (SetAttributes(fd_, raw) != 0) return false;
  changed_ = true;
  return true;
}

void TerminalGuard::Restore() {
  if (!changed_) return;
  SetAttributes(fd_, original_);
  changed_ = false;
}

}  // namespace nodeguard::host
