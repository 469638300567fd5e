#pragma once
// The names in a directory, as the host lists them.

#include <functional>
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

// Gives every entry's name to `visit` as it is read, so that a directory of any
// size is never held whole; false when the directory cannot be opened.
bool VisitDirectory(int directoryFd, const char* path, SignalRule rule,
                    const std::function<void(const char* name)>& visit);

}  // namespace nodeguard::host
