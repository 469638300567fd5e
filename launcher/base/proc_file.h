#pragma once
// A file under /proc read whole and within a bound: /proc/locks, a process's
// stat line and name, the mount table and its statistics. Such a file is the
// kernel's and cannot block, but it can be long, so no read is without end.

#include <cstddef>
#include <optional>
#include <string>

namespace nodeguard::launcher {

// The whole text of the file at `path`; nothing when it cannot be read, or is
// longer than `most` bytes (errno EFBIG).
std::optional<std::string> ReadProcFile(const char* path, std::size_t most);

}  // namespace nodeguard::launcher
