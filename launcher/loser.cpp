/*
 * Gives the caller of a node that lost the lock the busy notice: the marker's bytes go into a
 * private directory, the copies are checked, and lockbanr runs there until it ends. A failure
 * before the start is said on standard error, kept in report.notStarted and returned as an exit
 * code. The report's noticeStarted is set only once lockbanr has started.
 */
#include "launcher/loser.h"

#include <csignal>

#include "common/marker_file.h"
#include "launcher/child_process.h"
#include "launcher/exit_codes.h"
#include "launcher/messages.h"

namespace nodeguard::launcher {

int RunAsLoser(const DoorPlan& plan, std::string_view markerBytes,
               std::optional<PrivateMarker> copy, DoorWatch& watch, SignalWatch& signals,
               LaunchReport& report) {
  report.role = LaunchReport::Role::kBusy;
  if (const NameText holder = ReadMarkerText(markerBytes).info.holderName; !holder.empty())
    report.holder = std::string(holder.view());
  std::string problem;
  std::optional<PrivateMarker> made =
      copy ? std::optional<PrivateMarker>() : PrivateMarker::Create(problem);
  // Points into copy or made, which both live until the return. The directory is removed with its
  // owner, so the owner must outlast lockbanr's run.
  PrivateMarker* place = copy ? &*copy : made ? &*made : nullptr;
  if (!place || !place->Write(markerBytes, problem)) {
    report.notStarted = problem;
    Say(problem + "; the caller gets no notice");
    return kExitFailed;
  }
  // Still empty at this point, as Create and Write fill problem only on failure. The checks stand
  // right before the start so that they catch a change made after the copy was written.
  if (const auto changed = DropCopyChanged(plan)) problem = *changed;
  if (problem.empty() && !place->Intact())
    problem = "the copy of the marker lockdoor wrote in " + place->Directory() +
              " was changed by someone else";
  if (!problem.empty()) {
    report.notStarted = problem;
    Say(problem + "; the caller gets no notice");
    return kExitFailed;
  }
  ChildSetup setup;
  setup.workDir = place->Directory();
  // lockbanr ends when lockdoor does, giving the caller's line back on its way.
  setup.deathSignal = SIGTERM;
  const Started notice = StartProgram({plan.lockbanr, plan.dropDir, plan.doorName}, setup, signals);
  if (notice.pid < 0) {
    report.notStarted = notice.what + ": " + ErrorText(notice.error);
    Say(report.notStarted + "; the caller gets no notice");
    return StartFailureCode(notice.error);
  }
  report.noticeStarted = true;
  // Closed only after the start: the kernel may take a while over it, which would hold up the
  // notice.
  watch.Close();
  const RunResult result = WaitForProgram(notice.pid, signals);
  report.noticeExit = result.exitCode;
  report.endSignal = result.endSignal;
  return result.exitCode;
}

}  // namespace nodeguard::launcher
