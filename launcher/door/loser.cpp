#include "launcher/door/loser.h"

#include <fcntl.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "common/marker_file.h"
#include "common/run_record.h"
#include "launcher/base/exit_codes.h"
#include "launcher/base/messages.h"
#include "launcher/door/child_process.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

constexpr std::string_view kNoNotice = "; the caller gets no notice";
// lockbanr's one line of its outcome, and room to spare.
constexpr std::size_t kMostOutcomeBytes = 1024;

// A pipe whose write end lockbanr is given (kOutcomeFdVariable) to tell how its
// run ended; nothing when none can be made, and the record does without.
struct OutcomePipe {
  OutcomePipe() {
    int ends[2];
    if (host::Sys().Pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read.Reset(ends[0]);
    write.Reset(ends[1]);
  }
  // What lockbanr said, without its line end; empty when it said nothing.
  std::string Said() {
    write.Reset();
    char text[kMostOutcomeBytes];
    const ssize_t n = read ? host::Sys().Read(read.Get(), text, sizeof text) : -1;
    std::string said(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    said = said.substr(0, said.find('\n'));
    return said;
  }
  host::UniqueFd read;
  host::UniqueFd write;
};

}  // namespace

int RunAsLoser(const DoorPlan& plan, std::string_view markerBytes,
               std::optional<PrivateMarker> copy, DoorWatch* watch, SignalWatch& signals,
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
  setup.quietStandardError = SayingToTheLogOnly();
  OutcomePipe outcome;
  if (outcome.write) {
    setup.keepOpen = outcome.write.Get();
    ::setenv(kOutcomeFdVariable, std::to_string(outcome.write.Get()).c_str(), 1);
  }
  const Started notice =
      StartProgram({CompanionFor(plan, "lockbanr"), plan.dropDir, plan.doorName}, setup, signals);
  ::unsetenv(kOutcomeFdVariable);
  if (notice.pid < 0)
    return NotStarted(report, notice.what + ": " + ErrorText(notice.error),
                      StartFailureCode(notice.error), kNoNotice);
  report.noticeStarted = true;
  if (watch) watch->Close();
  const RunResult result = WaitForProgram(notice.pid, signals);
  report.noticeExit = result.exitCode;
  if (std::string said = outcome.Said(); !said.empty()) report.noticeOutcome = std::move(said);
  return result.exitCode;
}

}  // namespace nodeguard::launcher
