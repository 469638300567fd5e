/*
 * Runs a function and turns an escaping exception into a log record and a fixed exit code.
 */
#include "launcher/fault_end.h"

#include <exception>
#include <string>

#include "launcher/base/exit_codes.h"

namespace nodeguard::launcher {

int EndFaultsAsFailure(const std::function<int()>& run,
                       const std::function<void(const host::LogLine&)>& log) {
  std::string what;
  try {
    return run();
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
    what = "an exception of unknown kind";
  }
  // Reached only after a catch, so both handlers share one record.
  log(host::LogLine{true, "unexpected failure: " + what});
  return kExitFailed;
}

}  // namespace nodeguard::launcher
