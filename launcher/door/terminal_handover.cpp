#include "launcher/door/terminal_handover.h"

#include <unistd.h>

#include "platform/base/system_calls.h"
#include "platform/base/terminal_settings.h"

namespace nodeguard::launcher {

using host::Sys;

TerminalHandover::TerminalHandover() {
  active_ = Sys().IsATty(STDIN_FILENO) == 1 && Sys().TcGetPgrp(STDIN_FILENO) == ::getpgrp() &&
            Sys().TcGetAttr(STDIN_FILENO, &settings_) == 0;
}

void TerminalHandover::TakeBack() {
  if (!active_) return;
  active_ = false;
  // lockdoor is outside the foreground now; SIGTTOU is blocked, so both calls work.
  Sys().TcSetPgrp(STDIN_FILENO, ::getpgrp());
  host::GiveBackTerminalSettings(STDIN_FILENO, settings_);
}

}  // namespace nodeguard::launcher
