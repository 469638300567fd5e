#pragma once
// The holder's watch over its lock when the lock is an NFS server's: nodes on several
// hosts share the door's directory, and a host cut off from the server keeps its
// door running while the server, once the host's lease has run out, gives the lock
// to another host. The watch confirms the lock once a second (taking it again on
// the same open file, which the server answers like any lock request, and which
// renews the host's lease), so that the holder learns of a loss in either form: the
// server refuses the lock (another host has it, or the client reports the lock lost
// with EIO), or no confirmation comes back for longer than the door can be left
// running: the lease less SIGTERM's grace and two checks' time. The door must be
// over before the server can give the lock away.
//
// The checks run on a thread of their own, since a request to a server that does
// not answer waits in the kernel (a hard mount waits for ever). A lock on a local
// file system cannot be lost and is not watched.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/base/end_cause.h"
#include "launcher/base/steady_now.h"

namespace nodeguard::launcher {

inline constexpr std::chrono::milliseconds kLockCheckInterval{1000};
// How often the door group looks at a watched lock while the door runs.
inline constexpr int kLockLookMs = 250;
// The lease assumed when the client does not show its own: the shortest the Linux
// NFS server accepts.
inline constexpr std::chrono::seconds kShortestLease{10};

// How long the lock may go unconfirmed before the holder takes it for lost.
std::chrono::milliseconds UnconfirmedLimit(std::chrono::seconds lease,
                                           std::chrono::milliseconds grace);

class LockWatch : public EndWatch {
 public:
  // Starts watching the lock held on `lockFd` when it is an NFS server's lock, with
  // `grace` as the door group's time between SIGTERM and SIGKILL; nothing for a
  // local lock. Call it right after the lock is taken: the watch counts from then,
  // by `now` (a test's clock in place of the steady clock).
  static std::unique_ptr<LockWatch> Start(int lockFd, std::chrono::milliseconds grace,
                                          SteadyNow now = std::chrono::steady_clock::now);

  ~LockWatch() override;
  LockWatch(const LockWatch&) = delete;
  LockWatch& operator=(const LockWatch&) = delete;

  // Why the lock is to be taken for lost; nothing while it holds.
  std::optional<std::string> Lost() const;

  // The lock's loss, once it is lost; looked at every kLockLookMs while the door runs.
  std::optional<EndCause> Cause() override;
  int LookAgainMs() const override { return kLockLookMs; }

  // Waits for a check begun after this call: true when it confirmed the lock, false
  // when the lock is taken for lost first. Before the holder touches the marker or
  // the record at the end, so that it never removes another host's.
  bool ConfirmNow() const;

  struct State;

 private:
  explicit LockWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

}  // namespace nodeguard::launcher
