#pragma once
// What lockdoor learns of the file system a door's directory is on: whether it is
// NFS, whose locks are the server's, and the NFSv4 lease the client holds from
// that server, as the kernel shows them (statfs, /proc/self/mountinfo and
// /proc/self/mountstats).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace nodeguard::launcher {

// True when the descriptor's file is on NFS: its locks are the server's.
bool OnNfs(int fd);

// The mount point, as /proc/self/mountinfo writes it (octal escapes kept), of the
// file system on device major:minor; nothing when the text has no such mount.
std::optional<std::string> MountPointOf(std::string_view mountInfo, unsigned major,
                                        unsigned minor);

// The lease the NFSv4 client of the mount at `mountPoint` (as /proc/self/mountinfo
// writes it) has from its server: "lease_time=" on the mount's "nfsv4:" line of
// /proc/self/mountstats.
std::optional<std::chrono::seconds> LeaseOf(std::string_view mountStats,
                                            std::string_view mountPoint);

// The lease of the mount that the descriptor's file is on; nothing when the
// client does not show it.
std::optional<std::chrono::seconds> LeaseOfDescriptor(int fd);

}  // namespace nodeguard::launcher
