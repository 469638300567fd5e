/*
 * Sets terminal modes through one helper that repeats a call broken off by a signal; the public
 * functions differ in whether the caller learns the result.
 */
#include "platform/base/terminal_settings.h"

#include "platform/base/retry.h"
#include "platform/base/system_calls.h"

namespace nodeguard::host {
namespace {

int Change(int fd, const termios& settings) {
  return RetryAfterSignal(RetryAtOnce, [&] { return Sys().TcSetAttr(fd, TCSANOW, &settings); });
}

}  // namespace

bool SetTerminalSettings(int fd, const termios& settings) { return Change(fd, settings) == 0; }

void GiveBackTerminalSettings(int fd, const termios& settings) { Change(fd, settings); }

}  // namespace nodeguard::host
