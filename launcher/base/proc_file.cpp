#include "launcher/base/proc_file.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/base/read_write_all.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {

std::optional<std::string> ReadProcFile(const char* path, std::size_t most) {
  const host::UniqueFd fd(host::RetryAfterSignal(host::RetryAtOnce, [path] {
    return host::Sys().OpenAt(AT_FDCWD, path, O_RDONLY | O_CLOEXEC, 0);
  }));
  if (!fd) return std::nullopt;
  // One byte more than the limit tells a file that is too long.
  host::ReadAllResult read = host::ReadAll(fd.Get(), most + 1, host::RetryAtOnce);
  if (read.error != 0 || read.bytes.size() > most) {
    errno = read.error != 0 ? read.error : EFBIG;  // for the caller's message
    return std::nullopt;
  }
  return std::move(read.bytes);
}

}  // namespace nodeguard::launcher
