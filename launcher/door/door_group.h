#pragma once
// The door's processes, from its start to the moment none of them is left.
//
// The door runs in a process group of its own, led by its first process. lockdoor
// is the child subreaper (PR_SET_CHILD_SUBREAPER), so processes the door leaves
// behind come back to lockdoor when their parents end, whatever group or session
// they have moved to (setsid, a double fork): while any process that descends
// from the door lives, lockdoor has a child, and the door is held. The lock is
// never inherited by the door, so only lockdoor's own end gives the door back.

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "launcher/base/end_cause.h"
#include "launcher/base/signal_watch.h"
#include "launcher/base/steady_now.h"

namespace nodeguard::launcher {

// How long the door's processes have between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds kGracePeriod{5000};

// Makes lockdoor the reaper of its orphaned descendants.
void BecomeSubreaper();

// How the door ended, once `cause` has ended its processes: a hang-up after which
// the BBS's SIGHUP came while they were being ended names that SIGHUP, as a BBS
// that ends its door when its caller leaves sends it just after the line goes.
EndCause CauseOnceEnded(const EndCause& cause, SignalWatch& signals);

class DoorGroup {
 public:
  // `leader` was started as the leader of a group of its own.
  explicit DoorGroup(pid_t leader) : leader_(leader) {}

  // Waits until the first process ends, lockdoor gets an ending signal, or one of
  // `watches` (the caller's line, the lock) tells of a cause to end the door.
  EndCause WaitForEnd(SignalWatch& signals, std::span<EndWatch* const> watches);

  // How the door's last processes went.
  struct Ending {
    bool leftBehind = false;  // some were still there after the first process had ended
    bool killed = false;      // some needed SIGKILL
  };

  // Ends every process that descends from the door as a line's hang-up would:
  // SIGHUP, then SIGTERM (and SIGCONT, so that a stopped one sees them), and
  // SIGKILL to those still there after `grace` (by `now`, a test's clock in place of
  // the steady clock); back only when none is left.
  Ending EndAll(SignalWatch& signals, std::chrono::milliseconds grace,
                const SteadyNow& now = std::chrono::steady_clock::now);

 private:
  // Reaps every child that has ended, the first process included; true while
  // any child is left.
  bool Reap();
  // The signals to every process of the door that has not had them yet (`every`:
  // to all of them again).
  void Tell(std::initializer_list<int> numbers, bool every);

  pid_t leader_;
  std::optional<int> leaderStatus_;
  std::vector<pid_t> told_;  // descendants that have had the signals of the end
};

}  // namespace nodeguard::launcher
