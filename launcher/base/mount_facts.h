#pragma once
// What lockdoor learns of the file system a door's directory is on: whether it is
// NFS, whose locks are the server's; how long the mount's requests wait for the
// server; and the NFSv4 lease the client holds from that server, as the kernel
// shows them (statfs, /proc/self/mountinfo and /proc/self/mountstats).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nodeguard::launcher {

// True when the descriptor's file is on NFS: its locks are the server's.
bool OnNfs(int fd);

// True unless the descriptor's file system is known not to be NFS: on NFS, or where
// fstatfs cannot tell.
bool MayBeOnNfs(int fd);

// A mount as /proc/self/mountinfo writes it: its mount point (octal escapes kept)
// and the file system's own options ("rw,vers=4.2,soft,timeo=5,retrans=1,...").
struct MountEntry {
  std::string point;
  std::string type;
  std::string options;
};

// The mount of the file system on device major:minor; nothing when the text has
// no such mount.
std::optional<MountEntry> MountEntryOf(std::string_view mountInfo, unsigned major, unsigned minor);

// How long a request of an NFS mount waits for the server's answer. A hard mount
// (the default) asks again for ever. A soft one ("soft" or "softerr") fails the
// request once it has waited timeo (in tenths of a second) and then timeo more for
// each of retrans retransmissions: timeo x (retrans + 1) in all, over TCP, the
// transport of every NFSv4 mount.
struct NfsWaits {
  bool soft = false;
  std::chrono::milliseconds timeout{60000};  // timeo=600
  long retransmissions = 2;                  // retrans=2

  // How long a request waits before it fails; nothing for a hard mount.
  std::optional<std::chrono::milliseconds> GiveUpAfter() const;
};

// The waits that a mount's options ask for, the kernel's defaults where they say nothing.
NfsWaits NfsWaitsOf(std::string_view options);

// The lease the NFSv4 client of the mount at `mountPoint` (as /proc/self/mountinfo
// writes it) has from its server: "lease_time=" on the mount's "nfsv4:" line of
// /proc/self/mountstats.
std::optional<std::chrono::seconds> LeaseOf(std::string_view mountStats,
                                            std::string_view mountPoint);

// The replies the client of the mount at `mountPoint` has had from its server so far:
// "recvs" on the mount's "xprt:" line of /proc/self/mountstats (TCP). A count that
// grows is a server that answers this host, even while a request of its own waits.
std::optional<std::uint64_t> RepliesOf(std::string_view mountStats, std::string_view mountPoint);

// The same from this process's /proc/self/mountstats.
std::optional<std::uint64_t> RepliesNow(std::string_view mountPoint);

// What the kernel shows of the NFS mount a file is on.
struct NfsMount {
  std::string point;
  bool version4 = false;  // an NFSv4 mount: the server's locks are leased
  NfsWaits waits;
  std::optional<std::chrono::seconds> lease;
};

// The NFS mount the descriptor's file is on; nothing when it is not on NFS, or the
// kernel's mount table does not show its mount.
std::optional<NfsMount> NfsMountOf(int fd);

}  // namespace nodeguard::launcher
