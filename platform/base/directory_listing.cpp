#include "platform/base/directory_listing.h"

#include <fcntl.h>

#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::host {

std::optional<std::vector<std::string>> ListDirectory(int directoryFd, const char* path,
                                                      SignalRule rule) {
  UniqueFd fd(RetryAfterSignal(rule, [&] {
    return Sys().OpenAt(directoryFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  }));
  if (!fd) return std::nullopt;
  DIR* directory = Sys().FdOpenDir(fd.Get());
  if (!directory) return std::nullopt;
  fd.Release();  // the directory stream owns it now
  std::vector<std::string> names;
  while (const dirent* entry = Sys().ReadDir(directory)) names.emplace_back(entry->d_name);
  Sys().CloseDir(directory);
  return names;
}

}  // namespace nodeguard::host
