/*
 * The constructor copies the terminal's settings, SetRaw derives the raw ones from that copy, and
 * Restore writes the copy back, after which SetRaw may be called again.
 */
#include "platform/terminal_guard.h"

#include "platform/base/system_calls.h"
#include "platform/base/terminal_settings.h"

namespace nodeguard::host {
TerminalGuard::TerminalGuard(int fd) : fd_(fd) { saved_ = Sys().TcGetAttr(fd_, &original_) == 0; }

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
  // Kept before the change, so that a fault right after it finds the settings to put back.
  fault_.KeepSettings(fd_, original_);
  if (!SetTerminalSettings(fd_, raw)) {
    fault_.Drop();
    return false;
  }
  changed_ = true;
  return true;
}

void TerminalGuard::Restore() {
  if (!changed_) return;
  GiveBackTerminalSettings(fd_, original_);
  // Dropped only after the give-back, so a fault during it is still covered.
  fault_.Drop();
  changed_ = false;
}

}  // namespace nodeguard::host
