#pragma once
// Whether a holder's door can be fenced on the NFS mount its lock is on: whether a
// host cut off from the server can be kept from writing to the share once the
// server may have given the lock to another host.
//
// An NFSv4 server gives a lock away once its holder's lease has run out. The holder,
// cut off, ends its door before that (launcher/lock/lock_watch.h), but ending a
// process does not end what it has written: the kernel keeps the door's writes in
// its cache and sends them on. On a hard mount it waits for the server for ever: a
// killed door's process lives on in the kernel until the link is back, and then its
// writes land, over what the next holder's door has written since. On a soft mount
// ("soft" or "softerr") a request the server does not answer fails: the cut-off
// door's writes fail, what it kept in its cache is dropped, and its processes go.
// Not at once: a killed process's close waits for its writes to fail, then for its
// close request to. In the rig (Linux 6.1 as client and server) the last process of
// a cut-off door went at most the lease, a request's time (timeo x (retrans + 1))
// and 7.7 s after the cut, for leases of 15 to 90 s and request times of 1 to 6 s.
// A new holder gets the lock once the lease has run out, so one that takes the door
// from a holder that did not give it back waits twice a request's time and
// kTakeoverMargin before its door starts: a loaded host's end takes longer.
//
// The price of a soft mount: a server that pauses for longer than a request's time
// fails the door's writes. A mount whose requests wait longer than half the lease
// is refused as well: the rig never tried one, and its takeover wait would outlast
// the lease.

#include <chrono>
#include <optional>
#include <string>

#include "launcher/base/mount_facts.h"

namespace nodeguard::launcher {

// What a cut-off door's processes took beyond the lease and a request's time to go
// (7.7 s at most), with room to spare.
inline constexpr std::chrono::seconds kTakeoverMargin{15};
// The lease assumed when the client does not show its own: the shortest the Linux
// NFS server accepts.
inline constexpr std::chrono::seconds kShortestLease{10};

struct LockFence {
  std::string mountPoint;  // as /proc/self/mountinfo writes it
  std::chrono::seconds lease{0};
  // How long a request of the mount waits before it fails; nothing on a hard mount.
  std::optional<std::chrono::milliseconds> requestTime;
  // How long a new holder waits before its door starts when the last holder did not
  // give the door back.
  std::chrono::milliseconds takeover{0};
  // Why the mount cannot be fenced; nothing when it can.
  std::optional<std::string> problem;
};

// The fence of a lock on `mount`; nothing when the lock is not a leased one (not
// on NFSv4).
std::optional<LockFence> FenceFor(const std::optional<NfsMount>& mount);

}  // namespace nodeguard::launcher
