// lockdoor: runs a single-line BBS door for one node, or shows that node's caller
// the busy notice; see lockdoor(1).

#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/arguments.h"
#include "launcher/base/exit_codes.h"
#include "launcher/base/messages.h"
#include "launcher/fault_end.h"
#include "launcher/launch.h"
#include "launcher/launch_log.h"
#include "launcher/status/status_run.h"
#include "platform/base/read_write_all.h"
#include "platform/base/standard_descriptors.h"

namespace nodeguard::launcher {
namespace {

int Print(std::string_view text) {
  return host::WriteAll(STDOUT_FILENO, text, host::RetryAtOnce).complete ? 0 : kExitFailed;
}

constexpr std::string_view kIdent = "lockdoor";

// Every run leaves one record in the sysop's log, but for --status: a query that
// changes nothing, which a monitor may make every few seconds.
struct Dispatch {
  int operator()(const LaunchRequest& request) const {
    LaunchReport report;
    const int exitCode = RunLaunch(request, report);
    host::WriteSyslogRecord(kIdent, FormatLaunchLog(report));
    return exitCode;
  }
  int operator()(const StatusRequest& request) const {
    return RunStatus(request.doorDirs, request.fields);
  }
  int operator()(InfoRequest info) const {
    const bool help = info == InfoRequest::kHelp;
    host::WriteSyslogRecord(kIdent, host::LogLine{false, help ? "--help shown" : "--version shown"});
    return help ? Print(HelpText()) : Print(VersionText());
  }
  int operator()(const UsageError& error) const {
    Say(error.message);
    host::WriteAll(STDERR_FILENO, UsageText(), host::RetryAtOnce);
    host::WriteSyslogRecord(kIdent, UsageLog(error.message));
    return kExitUsage;
  }
};

}  // namespace
}  // namespace nodeguard::launcher

int main(int argc, char** argv) {
  using namespace nodeguard::launcher;
  // Descriptors 0, 1 and 2 closed at start are opened on /dev/null, so that neither
  // the lock file nor any other file lockdoor opens takes their place and gets its
  // messages written into it.
  nodeguard::host::OpenClosedStandardDescriptors();
  return EndFaultsAsFailure(
      [argc, argv] {
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        return std::visit(Dispatch{}, ParseArguments(arguments));
      },
      [](const nodeguard::host::LogLine& line) {
        Say(line.text);
        nodeguard::host::WriteSyslogRecord(kIdent, line);
      });
}
