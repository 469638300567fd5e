#include "launcher/terminal_handover.h"

#include <unistd.h>

namespace nodeguard::launcher {

TerminalHandover::TerminalHandover() {
  active_ = ::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() &&
            ::tcgetattr(STDIN_FILENO, &settings_) == 0;
}

void TerminalHandover::TakeBack() {
  if (!active_) return;
  active_ = false;
  // lockdoor is outside the foreground now; SIGTTOU is blocked, so both calls work.
  ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
  ::tcsetattr(STDIN_FILENO, TCSANOW, &settings_);
}

}  // namespace nodeguard::launcher
