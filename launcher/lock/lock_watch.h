#pragma once
// The holder's watch over its lock when the lock is an NFS server's: nodes on several
// hosts share the door's directory, and a host cut off from the server keeps its
// door running while the server, once the host's lease has run out, gives the lock
// to another host. The door must be over before the server can give the lock away,
// and the holder must hear of a lock dropped behind its back.
//
// Two checks, each twice a second on a thread of its own (a request to a server that
// does not answer waits in the kernel, a hard mount's for ever, and a lock request
// waits out the grace period of a server that has just restarted):
//
// - The confirmation asks the server for the lock file's attributes (statx with
//   AT_STATX_FORCE_SYNC; every NFSv4.1 request renews the client's lease) and reads
//   the holder's record from the file. An answer with the holder's own record
//   confirms the lock. A record that is not the holder's means the server gave the
//   lock to another run, and the lock is lost: within a check's time when a second
//   host mounts the share under this host's name and the server silently drops
//   this host's locks. No answer for longer than the door can be left running (the
//   lease less SIGTERM's grace and kUnconfirmedSlack) loses the lock too; the time
//   counts only while the server answers this host nothing at all (the replies in
//   the mount's statistics do not grow). A server that has just restarted answers
//   the client, which takes its locks back in the server's grace period, while the
//   confirmation waits for that: it keeps the door.
// - The lock check takes the lock again on the same open file, which the server
//   answers like any lock request: refused, another host has it.
//
// A lock on a local file system cannot be lost and is not watched.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/base/end_cause.h"
#include "launcher/base/steady_now.h"
#include "launcher/lock/lock_fence.h"
#include "launcher/lock/lock_record.h"

namespace nodeguard::launcher {

inline constexpr std::chrono::milliseconds kLockCheckInterval{500};
// What the unconfirmed limit leaves besides the door's grace: a confirmation may be
// on its way, and the last one may have begun a check's time before the server
// went silent.
inline constexpr std::chrono::milliseconds kUnconfirmedSlack{2000};
// How often the door group looks at a watched lock while the door runs.
inline constexpr int kLockLookMs = 250;

// How long the lock may go unconfirmed before the holder takes it for lost.
std::chrono::milliseconds UnconfirmedLimit(std::chrono::seconds lease,
                                           std::chrono::milliseconds grace);

class LockWatch : public EndWatch {
 public:
  // Starts watching the lock held on `lockFd` when it is an NFS server's lock, with
  // `lease` as the client's lease and `grace` as the door group's time between
  // SIGTERM and SIGKILL; nothing for a local lock. The mount's statistics (at
  // `mountPoint`) tell whether the server answers this host at all. Call it right
  // after the lock is taken: the watch counts from then, by `now` (a test's clock in
  // place of the steady clock).
  static std::unique_ptr<LockWatch> Start(int lockFd, std::chrono::seconds lease,
                                          std::chrono::milliseconds grace,
                                          std::string mountPoint = {},
                                          SteadyNow now = std::chrono::steady_clock::now);

  ~LockWatch() override;
  LockWatch(const LockWatch&) = delete;
  LockWatch& operator=(const LockWatch&) = delete;

  // The holder's record, once it is in the file: from the next confirmation on, a
  // record that is not this one loses the lock.
  void Expect(const LockRecord& record);

  // Why the lock is to be taken for lost; nothing while it holds.
  std::optional<std::string> Lost() const;

  // The lock's loss, once it is lost; looked at every kLockLookMs while the door runs.
  std::optional<EndCause> Cause() override;
  int LookAgainMs() const override { return kLockLookMs; }

  // Waits for a confirmation begun after this call: true when it confirmed the lock,
  // false when the lock is taken for lost first. Before the holder touches the
  // marker or the record at the end, so that it never removes another host's.
  bool ConfirmNow() const;

  struct State;

 private:
  explicit LockWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

}  // namespace nodeguard::launcher
