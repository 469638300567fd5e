#include "platform/base/standard_descriptors.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/base/system_calls.h"

namespace nodeguard::host {

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (Sys().Fcntl(fd, F_GETFD, 0) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor, which is fd itself.
    const int opened =
        Sys().OpenAt(AT_FDCWD, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (opened >= 0 && opened != fd) Sys().Close(opened);
  }
}

}  // namespace nodeguard::host
