#pragma once
// Who holds a flock(2) lock on a file, as the kernel lists it in /proc/locks:
//
//   1: FLOCK  ADVISORY  WRITE 4711 fe:00:10952887 0 EOF
//
// (the process that took the lock, the device as major:minor in hex, the inode).
// Reading the list never touches the lock, so asking never makes a node lose it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace nodeguard::launcher {

// The file a lock is on, as stat(2) names it.
struct LockedFile {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long long inode = 0;
};

struct FlockHolder {
  pid_t pid = 0;  // 0 when the holder is outside this process's view
  bool exclusive = false;
};

// The flock holder of `file` in the text of /proc/locks. Lines of processes that
// wait for a lock ("->") are skipped. An entry on the same inode whose device
// differs is taken when no entry matches both: btrfs subvolumes and overlayfs show
// stat(2) one device number and the lock list another.
std::optional<FlockHolder> FindFlockHolder(std::string_view procLocks, const LockedFile& file);

// The list holds a line of some 60 bytes for every lock of the host; far more
// locks than any host holds fit into this.
inline constexpr std::size_t kMostProcLocksBytes = 16 * 1024 * 1024;

// The text of /proc/locks; nothing when it cannot be read, or is longer than
// kMostProcLocksBytes (errno EFBIG).
std::optional<std::string> ReadProcLocks();

}  // namespace nodeguard::launcher
