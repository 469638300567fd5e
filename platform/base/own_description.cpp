/*
 * Reopens the descriptor's /proc/self/fd link as a new close-on-exec descriptor; O_NOCTTY keeps a
 * terminal opened this way from becoming the controlling one.
 */
#include "platform/base/own_description.h"

#include <fcntl.h>

#include <string>

#include "platform/base/system_calls.h"

namespace nodeguard::host {

UniqueFd OwnDescription(int fd, int access, SignalRule rule) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return UniqueFd(RetryAfterSignal(rule, [&] {
    return Sys().OpenAt(AT_FDCWD, path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  }));
}

}  // namespace nodeguard::host
