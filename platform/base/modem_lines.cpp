/*
 * Both functions rest on TIOCMGET: its success alone shows that modem lines exist, and its
 * TIOCM_CD bit is the carrier.
 */
#include "platform/base/modem_lines.h"

#include <sys/ioctl.h>

#include "platform/base/system_calls.h"

namespace nodeguard::host {

bool HasModemLines(int fd) {
  int bits = 0;
  return Sys().Ioctl(fd, TIOCMGET, &bits) == 0;
}

std::optional<bool> CarrierDetect(int fd) {
  int bits = 0;
  if (Sys().Ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
  return (bits & TIOCM_CD) != 0;
}

}  // namespace nodeguard::host
