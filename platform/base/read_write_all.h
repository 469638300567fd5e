#pragma once
// Whole reads and writes on a descriptor: as many calls as it takes, each one
// made again after a signal by the program's rule.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "platform/base/retry.h"

namespace nodeguard::host {

// What ReadAll took.
struct ReadAllResult {
  std::string bytes;  // what was read, up to the failure when there was one
  int error = 0;      // the errno of the read that failed; 0 when none did
};

inline constexpr std::size_t kNoReadLimit = std::numeric_limits<std::size_t>::max();

// Reads until the end of the file, or until `most` bytes have come.
[[nodiscard]] ReadAllResult ReadAll(int fd, std::size_t most, SignalRule rule);

// What WriteAll did.
struct WriteAllResult {
  std::size_t written = 0;  // the bytes written
  bool complete = false;    // all of them
  int error = 0;            // the errno of the write that failed; 0 when none did

  // The failure as an errno value: the failed write's own, or EIO for a write
  // that stored nothing; 0 when every byte was written.
  int Errno() const { return complete ? 0 : error != 0 ? error : EIO; }
};

// Writes every byte. It stops at a write that fails, or at one that stores
// nothing (error 0 and `complete` false: a disk that took its last byte).
WriteAllResult WriteAll(int fd, std::string_view bytes, SignalRule rule);

}  // namespace nodeguard::host
