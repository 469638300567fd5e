/*
 * Loops over short reads and writes, keeping in the result what was moved before a failure; EINTR
 * ends up in the error field only when the signal rule gives up.
 */
#include "platform/base/read_write_all.h"

#include <algorithm>

#include "platform/base/system_calls.h"

namespace nodeguard::host {

ReadAllResult ReadAll(int fd, std::size_t most, SignalRule rule) {
  ReadAllResult result;
  char buffer[8192];
  while (result.bytes.size() < most) {
    // Never asks for more than is still allowed: with a limit of 10000, a full first read of 8192
    // leaves 1808 for the second.
    const std::size_t room = std::min(sizeof buffer, most - result.bytes.size());
    const ssize_t n = RetryAfterSignal(rule, [&] { return Sys().Read(fd, buffer, room); });
    if (n < 0) result.error = errno;
    if (n <= 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return result;
}

WriteAllResult WriteAll(int fd, std::string_view bytes, SignalRule rule) {
  WriteAllResult result;
  while (result.written < bytes.size()) {
    const std::string_view rest = bytes.substr(result.written);
    const ssize_t n =
        RetryAfterSignal(rule, [&] { return Sys().Write(fd, rest.data(), rest.size()); });
    if (n < 0) result.error = errno;
    if (n <= 0) return result;
    result.written += static_cast<std::size_t>(n);
  }
  result.complete = true;
  return result;
}

}  // namespace nodeguard::host
