/*
 * Reads the entry names of a directory through the Sys() layer; VisitDirectory does the reading,
 * and ListDirectory gathers its names into a vector.
 */
#include "platform/base/directory_listing.h"

#include <fcntl.h>

#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::host {

std::optional<std::vector<std::string>> ListDirectory(int directoryFd, const char* path,
                                                      SignalRule rule) {
  std::vector<std::string> names;
  // emplace_back copies the name, because the entry's buffer may be reused by the next read.
  if (!VisitDirectory(directoryFd, path, rule, [&names](const char* name) { names.emplace_back(name); }))
    return std::nullopt;
  return names;
}

bool VisitDirectory(int directoryFd, const char* path, SignalRule rule,
                    const std::function<void(const char* name)>& visit) {
  UniqueFd fd(RetryAfterSignal(rule, [&] {
    return Sys().OpenAt(directoryFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  }));
  if (!fd) return false;
  DIR* directory = Sys().FdOpenDir(fd.Get());
  if (!directory) return false;
  fd.Release();  // the directory stream owns it now
  while (const dirent* entry = Sys().ReadDir(directory)) visit(entry->d_name);
  // Closes the descriptor along with the stream, which is why fd had to give it up first.
  Sys().CloseDir(directory);
  return true;
}

}  // namespace nodeguard::host
