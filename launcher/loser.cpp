#include "launcher/loser.h"

#include <csignal>

#include "launcher/child_process.h"
#include "launcher/exit_codes.h"
#include "launcher/messages.h"
#include "launcher/private_marker.h"

namespace nodeguard::launcher {

int RunAsLoser(const DoorPlan& plan, std::string_view markerBytes, SignalWatch& signals) {
  std::string problem;
  const auto copy = PrivateMarker::Create(markerBytes, problem);
  if (!copy) {
    Say(problem + "; the caller gets no notice");
    return kExitFailed;
  }
  ChildSetup setup;
  setup.workDir = copy->Directory();
  // lockbanr ends when lockdoor does, giving the caller's line back on its way.
  setup.deathSignal = SIGTERM;
  const Started notice = StartProgram({plan.lockbanr, plan.dropDir, plan.doorName}, setup, signals);
  if (notice.pid < 0) {
    Say(notice.what + ": " + ErrorText(notice.error) + "; the caller gets no notice");
    return StartFailureCode(notice.error);
  }
  return WaitForProgram(notice.pid, signals).exitCode;
}

}  // namespace nodeguard::launcher
