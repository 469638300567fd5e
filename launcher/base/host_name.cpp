/*
 * Asks the system for the host's name, keeping the buffer's last byte zero as terminator.
 */
#include "launcher/base/host_name.h"

#include <unistd.h>

#include <climits>

namespace nodeguard::launcher {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace nodeguard::launcher
