#pragma once
// lockdoor's last line of defence: a fault that reaches the top of a run (an
// exception nothing below caught: memory that could not be had, a thread that
// could not be made) ends the run as lockdoor's own failure, exit code 125, with
// what it was in the sysop's log and on standard error, never with the C++
// run-time's abort (exit 134 and a core, with no word in the log). What lockdoor
// started ends with it: each such program has a death signal (launcher/door/child_process.h).

#include <functional>

#include "platform/base/syslog_record.h"

namespace nodeguard::launcher {

// `run`'s exit code; kExitFailed, with one failure record given to `log`, when
// an exception escapes it.
int EndFaultsAsFailure(const std::function<int()>& run,
                       const std::function<void(const host::LogLine&)>& log);

}  // namespace nodeguard::launcher
