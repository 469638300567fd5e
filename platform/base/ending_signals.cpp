/*
 * Builds a signal's printable name; the C library's abbreviation comes without the SIG prefix.
 */
#include "platform/base/ending_signals.h"

#include <string.h>

namespace nodeguard::host {

std::string SignalName(int number) {
  const char* name = sigabbrev_np(number);
  return name ? "SIG" + std::string(name) : "signal " + std::to_string(number);
}

}  // namespace nodeguard::host
