#include "launcher/door/loser.h"

#include <csignal>

#include "common/marker_file.h"
#include "launcher/base/exit_codes.h"
#include "launcher/base/messages.h"
#include "launcher/door/child_process.h"

namespace nodeguard::launcher {
namespace {

constexpr std::string_view kNoNotice = "; the caller gets no notice";

}  // namespace

int RunAsLoser(const DoorPlan& plan, std::string_view markerBytes,
               std::optional<PrivateMarker> copy, DoorWatch& watch, SignalWatch& signals,
               LaunchReport& report) {
  report.role = LaunchReport::Role::kBusy;
  if (const NameText holder = ReadMarkerText(markerBytes).info.holderName; !holder.empty())
    report.holder = std::string(holder.view());
  std::string problem;
  std::optional<PrivateMarker> made =
      copy ? std::optional<PrivateMarker>() : PrivateMarker::Create(problem);
  PrivateMarker* place = copy ? &*copy : made ? &*made : nullptr;
  if (!place || !place->Write(markerBytes, problem))
    return NotStarted(report, problem, kExitFailed, kNoNotice);
  if (const auto changed = DropCopyChanged(plan)) problem = *changed;
  if (problem.empty() && !place->Intact())
    problem = "the copy of the marker lockdoor wrote in " + place->Directory() +
              " was changed by someone else";
  if (!problem.empty()) return NotStarted(report, problem, kExitFailed, kNoNotice);
  ChildSetup setup;
  setup.workDir = place->Directory();
  // lockbanr ends when lockdoor does, giving the caller's line back on its way.
  setup.deathSignal = SIGTERM;
  const Started notice = StartProgram({plan.lockbanr, plan.dropDir, plan.doorName}, setup, signals);
  if (notice.pid < 0)
    return NotStarted(report, notice.what + ": " + ErrorText(notice.error),
                      StartFailureCode(notice.error), kNoNotice);
  report.noticeStarted = true;
  watch.Close();
  const RunResult result = WaitForProgram(notice.pid, signals);
  report.noticeExit = result.exitCode;
  return result.exitCode;
}

}  // namespace nodeguard::launcher
