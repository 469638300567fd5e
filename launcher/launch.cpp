#include "launcher/launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "launcher/caller_line.h"
#include "launcher/companion_programs.h"
#include "launcher/door_group.h"
#include "launcher/door_lock.h"
#include "launcher/exit_codes.h"
#include "launcher/holder.h"
#include "launcher/loser.h"
#include "launcher/marker_text.h"
#include "launcher/messages.h"
#include "launcher/private_dir.h"
#include "launcher/signal_watch.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

using Clock = std::chrono::steady_clock;

// The starting directory as the BBS named it ($PWD when it names this directory).
std::string StartDirectory() {
  char* name = ::get_current_dir_name();
  if (!name) return ".";
  std::string directory(name);
  std::free(name);
  return directory;
}

DoorPlan MakePlan(const LaunchRequest& request, const std::string& startDir) {
  const std::string ownDir = OwnDirectory();
  return DoorPlan{
      AbsoluteDropDir(request.dropDir, startDir),
      request.doorName,
      request.command,
      CompanionCommand("lockstamp", std::getenv("LOCKSTAMP"), ownDir, startDir, IsExecutableFile),
      CompanionCommand("lockbanr", std::getenv("LOCKBANR"), ownDir, startDir, IsExecutableFile),
      CallerLineToWatch(std::nullopt),
  };
}

// A pause between two tries at the lock; false when lockdoor is to end instead.
bool Pause(SignalWatch& signals, int milliseconds) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (signals.EndSignal()) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return true;
    signals.Wait(static_cast<int>(left));
  }
}

int EnterOrShowNotice(const DoorPlan& plan, DoorLock& lock, SignalWatch& signals) {
  for (int tryNumber = 1;; ++tryNumber) {
    std::string problem;
    if (lock.TryTake(problem)) return RunAsHolder(plan, lock, signals);
    if (!problem.empty()) {
      Say(problem);
      return kExitFailed;
    }
    const MarkerSnapshot marker = TakeMarkerSnapshot(AT_FDCWD);
    switch (NextLoserStep(marker, tryNumber)) {
      case LoserStep::kTryAgain:
        if (!Pause(signals, kLoserPauseMs)) return 128 + *signals.EndSignal();
        continue;
      case LoserStep::kShowNotice:
        lock.Release();
        return RunAsLoser(plan, marker.bytes, signals);
      case LoserStep::kShowNoticeWithoutHolder:
        Say((marker.state == MarkerState::kRefused
                 ? marker.problem
                 : "the door is in use and has had no marker for " +
                       std::to_string(kLoserTries * kLoserPauseMs / 1000) + " s") +
            "; the caller gets the notice without the holder's name");
        lock.Release();
        return RunAsLoser(plan, "", signals);
    }
  }
}

}  // namespace

LoserStep NextLoserStep(const MarkerSnapshot& marker, int tryNumber) {
  if (marker.state == MarkerState::kRefused) return LoserStep::kShowNoticeWithoutHolder;
  if (marker.state == MarkerState::kRead && MarkerComplete(marker.bytes)) {
    return LoserStep::kShowNotice;
  }
  if (tryNumber < kLoserTries) return LoserStep::kTryAgain;
  return marker.state == MarkerState::kRead ? LoserStep::kShowNotice
                                            : LoserStep::kShowNoticeWithoutHolder;
}

int RunLaunch(const LaunchRequest& request) {
  const std::string startDir = StartDirectory();
  const DoorPlan plan = MakePlan(request, startDir);
  if (const auto problem = DropDirProblem(plan.dropDir)) {
    Say(*problem);
    return kExitUsage;
  }
  SignalWatch signals;
  if (!signals.Ready()) return kExitFailed;
  BecomeSubreaper();
  // What runs killed with SIGKILL left in the temporary directory goes first.
  SweepStalePrivateDirs(PrivateDirBase());
  if (host::Sys().Chdir(request.doorDir.c_str()) != 0) {
    Say("cannot change to the door's directory " + request.doorDir + ": " + ErrorText(errno));
    return kExitFailed;
  }
  std::string problem;
  auto lock = DoorLock::Open(AT_FDCWD, problem);
  if (!lock) {
    Say(request.doorDir + ": " + problem);
    return kExitFailed;
  }
  return EnterOrShowNotice(plan, *lock, signals);
}

}  // namespace nodeguard::launcher
