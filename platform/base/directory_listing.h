#pragma once
// The names in a directory, as the host lists them.

#include <optional>
#include <string>
#include <vector>

#include "platform/base/retry.h"

namespace nodeguard::host {

// Every entry of the directory `path` (taken from `directoryFd`, or AT_FDCWD),
// "." and ".." included, in the order the host gives them; none when the
// directory cannot be opened.
[[nodiscard]] std::optional<std::vector<std::string>> ListDirectory(int directoryFd,
                                                                    const char* path,
                                                                    SignalRule rule);

}  // namespace nodeguard::host
