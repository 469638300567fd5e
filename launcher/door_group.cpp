#include "launcher/door_group.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "launcher/child_process.h"
#include "launcher/messages.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

using Clock = std::chrono::steady_clock;
using host::Sys;

// How often the ending group is looked at: members that are not lockdoor's children
// end without a SIGCHLD to lockdoor.
constexpr int kLookMs = 20;
// How often a watched lock is looked at while the door runs.
constexpr int kWatchLookMs = 250;

}  // namespace

void BecomeSubreaper() {
  if (Sys().Prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    Say("cannot adopt the door's orphans: " + ErrorText(errno));
  }
}

void DoorGroup::Reap() {
  int status = 0;
  pid_t ended;
  while ((ended = Sys().WaitPid(-1, &status, WNOHANG)) > 0) {
    if (ended == leader_) leaderStatus_ = status;
  }
}

bool DoorGroup::Gone() const { return Sys().Kill(-leader_, 0) != 0 && errno == ESRCH; }

DoorEnd DoorGroup::WaitForEnd(SignalWatch& signals, const LockWatch* watch) {
  for (;;) {
    Reap();
    if (leaderStatus_) {
      DoorEnd end{ExitCodeOf(*leaderStatus_), std::nullopt, std::nullopt, std::nullopt};
      if (WIFSIGNALED(*leaderStatus_)) end.killedBy = WTERMSIG(*leaderStatus_);
      return end;
    }
    if (const auto number = signals.EndSignal()) return DoorEnd{128 + *number, number, std::nullopt, std::nullopt};
    if (watch) {
      if (auto why = watch->Lost()) return DoorEnd{128 + SIGHUP, std::nullopt, std::move(why), std::nullopt};
    }
    signals.Wait(watch ? kWatchLookMs : -1);
  }
}

void DoorGroup::HangUp() { Sys().Kill(-leader_, SIGHUP); }

bool DoorGroup::EndAll(SignalWatch& signals, std::chrono::milliseconds grace) {
  Sys().Kill(-leader_, SIGTERM);
  Sys().Kill(-leader_, SIGCONT);
  const Clock::time_point deadline = Clock::now() + grace;
  bool killed = false;
  for (;;) {
    Reap();
    if (Gone()) return killed;
    const Clock::time_point now = Clock::now();
    if (!killed && now >= deadline) {
      Sys().Kill(-leader_, SIGKILL);
      killed = true;
    }
    int waitMs = kLookMs;
    if (!killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      waitMs = static_cast<int>(std::clamp<long long>(left.count(), 1, kLookMs));
    }
    signals.Wait(waitMs);
  }
}

}  // namespace nodeguard::launcher
