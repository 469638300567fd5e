#pragma once
// The sysop's log: one syslog record for each run of either program (facility
// user, info for a normal end, warning for a failure), with the port, the door,
// the caller, the holder and how the run ended, the cause of a failure in plain
// words. Names are written as the glyphs the PC shows for their bytes, so no
// byte a caller typed can start a line of its own in the log.

#include <string>
#include <string_view>

#include "common/program_end.h"
#include "common/run_record.h"

namespace nodeguard::host {

// How a run ended, as the host saw it.
struct RunEnding {
  ProgramEnd end;
  // The host's words on the cause: the file and the system's error text for a
  // run-time error or a missing drop file, the line for a missing driver.
  std::string cause;
  int signal = 0;  // the signal that ended the run, for EndReason::kSignal
};

// One record.
struct LogLine {
  bool failure = false;  // warning; info otherwise
  std::string text;
};

LogLine FormatRunLog(std::string_view program, const RunRecord& record, const RunEnding& ending);

// Sends the record to syslog under the program's name.
void WriteRunLog(std::string_view program, const LogLine& line);

}  // namespace nodeguard::host
