#pragma once
// lockdoor's own record in the sysop's log: one syslog record a run (ident
// lockdoor, facility user; info for a normal end, warning otherwise) with the
// node's drop directory and file, the door, the caller, the line, whether the
// node held the door or found it busy (and who holds it), the door's exit status
// or signal and how long it was held, or why the door was not started. Every
// value from outside is written as the run logs of lockstamp and lockbanr write
// theirs (platform/base/syslog_record.h: QuotedName).

#include "launcher/base/launch_report.h"
#include "platform/base/syslog_record.h"

namespace nodeguard::launcher {

host::LogLine FormatLaunchLog(const LaunchReport& report);

// The record of a command line that asked for no launch.
host::LogLine UsageLog(const std::string& message);

}  // namespace nodeguard::launcher
