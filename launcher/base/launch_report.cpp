/*
 * Says and records why a run stops; the message must be built before `why` is moved away.
 */
#include "launcher/base/launch_report.h"

#include "launcher/base/messages.h"

namespace nodeguard::launcher {

int NotStarted(LaunchReport& report, std::string why, int exitCode, std::string_view consequence) {
  Say(why + std::string(consequence));
  report.notStarted = std::move(why);
  return exitCode;
}

}  // namespace nodeguard::launcher
