// lockdoor: runs a single-line BBS door for one node, or shows that node's caller
// the busy notice; see lockdoor(1).

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/arguments.h"
#include "launcher/exit_codes.h"
#include "launcher/launch.h"
#include "launcher/messages.h"
#include "launcher/status_report.h"

namespace nodeguard::launcher {
namespace {

// Descriptors 0, 1 and 2 closed at start are opened on /dev/null, so that neither
// the lock file nor any other file lockdoor opens takes their place and gets its
// messages written into it.
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

int Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kExitFailed;
}

struct Dispatch {
  int operator()(const LaunchRequest& request) const { return RunLaunch(request); }
  int operator()(const StatusRequest& request) const { return RunStatus(request); }
  int operator()(InfoRequest info) const {
    return Print(info == InfoRequest::kHelp ? HelpText() : VersionText());
  }
  int operator()(const UsageError& error) const {
    Say(error.message);
    std::fwrite(UsageText().data(), 1, UsageText().size(), stderr);
    return kExitUsage;
  }
};

}  // namespace
}  // namespace nodeguard::launcher

int main(int argc, char** argv) {
  using namespace nodeguard::launcher;
  KeepStandardDescriptors();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return std::visit(Dispatch{}, ParseArguments(arguments));
}
