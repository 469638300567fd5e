#include "launcher/door/door_group.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include "launcher/base/messages.h"
#include "launcher/door/child_process.h"
#include "launcher/door/descendants.h"
#include "platform/base/ending_signals.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

using Clock = std::chrono::steady_clock;
using host::Sys;

// How often the ending door's processes are looked for in /proc, for those forked
// since the last look: each look walks the door's own processes alone
// (launcher/door/descendants.h). Ends of lockdoor's own children wake the wait at once.
constexpr int kLookMs = 100;

}  // namespace

void BecomeSubreaper() {
  if (Sys().Prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    Say("cannot adopt the door's orphans: " + ErrorText(errno));
  }
}

bool DoorGroup::Reap() {
  for (;;) {
    int status = 0;
    const pid_t ended = Sys().WaitPid(-1, &status, WNOHANG);
    if (ended == leader_) leaderStatus_ = status;
    if (ended > 0) continue;
    return !(ended < 0 && errno == ECHILD);
  }
}

EndCause DoorGroup::WaitForEnd(SignalWatch& signals, std::span<EndWatch* const> watches) {
  for (;;) {
    Reap();
    if (leaderStatus_) {
      if (WIFSIGNALED(*leaderStatus_))
        return EndCause{EndCause::Kind::kDoorKilled, WTERMSIG(*leaderStatus_), {}};
      return EndCause{EndCause::Kind::kDoorEnded, ExitCodeOf(*leaderStatus_), {}};
    }
    // The watches look at the line as it is now, so the signals are taken as they
    // are now too: a SIGHUP that came with the hang-up is not left behind it,
    // unread, when the wait woke for the line alone.
    signals.TakeArrived();
    if (const auto number = signals.EndSignal()) {
      // A BBS that ends its door when its caller leaves sends SIGHUP as the line
      // goes: then it is the caller's hang-up.
      if (*number == SIGHUP)
        for (EndWatch* watch : watches)
          if (const auto cause = watch->Cause(); cause && cause->kind == EndCause::Kind::kHungUp)
            return EndCause{EndCause::Kind::kHungUp, SIGHUP, {}};
      return EndCause{EndCause::Kind::kSignal, *number, {}};
    }
    std::vector<pollfd> entries;
    int waitMs = -1;
    for (EndWatch* watch : watches) {
      if (auto cause = watch->Cause()) return *cause;
      entries.push_back(watch->Entry());
      if (const int ms = watch->LookAgainMs(); ms >= 0) waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
    }
    signals.Wait(waitMs, entries);
  }
}

EndCause CauseOnceEnded(const EndCause& cause, SignalWatch& signals) {
  if (cause.kind != EndCause::Kind::kHungUp || cause.number == SIGHUP) return cause;
  signals.TakeArrived();
  if (signals.EndSignal() != SIGHUP) return cause;
  return EndCause{EndCause::Kind::kHungUp, SIGHUP, {}};
}

void DoorGroup::Tell(std::initializer_list<int> numbers, bool every) {
  // The group at once, while its leader is not reaped (so its number is still
  // the door's): a member forked meanwhile cannot slip through.
  if (!leaderStatus_) {
    for (const int number : numbers) Sys().Kill(-leader_, number);
  }
  for (const pid_t pid : LiveDescendants()) {
    const bool known = std::find(told_.begin(), told_.end(), pid) != told_.end();
    if (known && !every) continue;
    if (!known) told_.push_back(pid);
    for (const int number : numbers) Sys().Kill(pid, number);
  }
}

DoorGroup::Ending DoorGroup::EndAll(SignalWatch& signals, std::chrono::milliseconds grace,
                                    const SteadyNow& now) {
  const Clock::time_point deadline = now() + grace;
  Ending ending;
  if (leaderStatus_) {
    // Ended by itself, the first process may have left others running. lockdoor is
    // their subreaper, so each of them is lockdoor's child or below one: when no
    // child is left (ECHILD), none of them is, and none is looked for.
    ending.leftBehind = Reap();
    if (!ending.leftBehind) return ending;
  }
  Tell({SIGHUP, SIGTERM, SIGCONT}, true);
  for (;;) {
    if (!Reap()) return ending;
    int waitMs = kLookMs;
    if (!ending.killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
      waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, kLookMs));
    }
    signals.Wait(waitMs);
    if (!Reap()) return ending;
    if (!ending.killed && now() >= deadline) ending.killed = true;
    if (ending.killed)
      Tell({SIGKILL}, true);  // again at every look: those forked since die too
    else
      Tell({SIGHUP, SIGTERM, SIGCONT}, false);  // those forked since
  }
}

}  // namespace nodeguard::launcher
