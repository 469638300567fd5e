#include "launcher/door_group.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "launcher/child_process.h"
#include "launcher/descendants.h"
#include "launcher/messages.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

using Clock = std::chrono::steady_clock;
using host::Sys;

// How often the ending door's processes are looked for in /proc, for those forked
// since the last look. Ends of lockdoor's own children wake the wait at once.
constexpr int kLookMs = 100;
// How often a watched lock is looked at while the door runs.
constexpr int kWatchLookMs = 250;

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

DoorEnd DoorGroup::WaitForEnd(SignalWatch& signals, const LockWatch* watch, HangUpWatch& line) {
  for (;;) {
    Reap();
    DoorEnd end;
    if (leaderStatus_) {
      end.exitCode = ExitCodeOf(*leaderStatus_);
      if (WIFSIGNALED(*leaderStatus_)) end.killedBy = WTERMSIG(*leaderStatus_);
      return end;
    }
    if (const auto number = signals.EndSignal()) {
      end.exitCode = 128 + *number;
      end.endSignal = number;
      return end;
    }
    // The lock lost, or the caller gone: the door ends with a hang-up's exit code.
    end.exitCode = 128 + SIGHUP;
    if (watch && (end.lockLost = watch->Lost())) return end;
    if ((end.hungUp = line.HungUp())) return end;
    pollfd entry = line.Entry();
    int waitMs = line.LookAgainMs();
    if (watch) waitMs = waitMs < 0 ? kWatchLookMs : std::min(waitMs, kWatchLookMs);
    signals.Wait(waitMs, line.Watching() ? std::span(&entry, 1) : std::span<pollfd>());
  }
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

DoorGroup::Ending DoorGroup::EndAll(SignalWatch& signals, std::chrono::milliseconds grace) {
  const Clock::time_point deadline = Clock::now() + grace;
  Ending ending;
  // Ended by itself, the first process may have left others running.
  ending.leftBehind = leaderStatus_ && Reap();
  Tell({SIGHUP, SIGTERM, SIGCONT}, true);
  for (;;) {
    if (!Reap()) return ending;
    int waitMs = kLookMs;
    if (!ending.killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, kLookMs));
    }
    signals.Wait(waitMs);
    if (!Reap()) return ending;
    if (!ending.killed && Clock::now() >= deadline) ending.killed = true;
    if (ending.killed)
      Tell({SIGKILL}, true);  // again at every look: those forked since die too
    else
      Tell({SIGHUP, SIGTERM, SIGCONT}, false);  // those forked since
  }
}

}  // namespace nodeguard::launcher
