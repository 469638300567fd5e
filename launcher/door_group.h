#pragma once
// The door's process group, from its start to the moment none of it is left.
//
// The door runs in a group of its own, led by its first process. lockdoor is the
// child subreaper (PR_SET_CHILD_SUBREAPER), so processes the door leaves behind come
// back to lockdoor when their parents end, and lockdoor can know when the whole
// group is gone: no process, not even a zombie, is left in it. The lock is never
// inherited by the door, so only lockdoor's own end gives the door back.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "launcher/lock_watch.h"
#include "launcher/signal_watch.h"

namespace nodeguard::launcher {

// How long the group has between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds kGracePeriod{5000};

// Makes lockdoor the reaper of its orphaned descendants.
void BecomeSubreaper();

struct DoorEnd {
  int exitCode = 0;              // the first process's, as a shell gives it
  std::optional<int> endSignal;  // the signal that ended the door through lockdoor
  std::optional<std::string> lockLost;  // why the lock was lost while the door ran
  std::optional<int> killedBy;   // the signal that killed the first process
};

class DoorGroup {
 public:
  // `leader` was started as the leader of a group of its own.
  explicit DoorGroup(pid_t leader) : leader_(leader) {}

  // Waits until the first process ends, lockdoor gets SIGHUP, SIGTERM or SIGINT, or
  // `watch` (when there is one) takes the lock for lost; that ends the door with the
  // exit code of a hang-up.
  DoorEnd WaitForEnd(SignalWatch& signals, const LockWatch* watch = nullptr);

  // SIGHUP to every member, as a line's hang-up gives it.
  void HangUp();

  // SIGTERM (and SIGCONT, so that a stopped member sees it) to every member, SIGKILL
  // to those still there after `grace`, and back only when none is left. True when
  // SIGKILL was needed.
  bool EndAll(SignalWatch& signals, std::chrono::milliseconds grace);

 private:
  // Reaps every child that has ended, the first process included.
  void Reap();
  bool Gone() const;

  pid_t leader_;
  std::optional<int> leaderStatus_;
};

}  // namespace nodeguard::launcher
