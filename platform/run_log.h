#pragma once
// The record of each run of either program in the sysop's log
// (platform/base/syslog_record.h): the port, the door, the caller, the holder and
// how the run ended, the cause of a failure in plain words. Names are written as
// the glyphs the PC shows for their bytes; the record goes out escaped as a
// whole (RecordText), so no byte of a name, a path or a line-table value can
// start a line of its own in the log.

#include <string>

#include "common/program_end.h"
#include "common/run_record.h"
#include "platform/base/syslog_record.h"
#include "platform/program_identity.h"

namespace nodeguard::host {

// How a run ended, as the host saw it.
struct RunEnding {
  ProgramEnd end;
  // The host's words on the cause: the file and the system's error text for a
  // run-time error or a missing drop file, the line for a missing driver.
  std::string cause;
  int signal = 0;  // the signal that ended the run, for EndReason::kSignal
};

// What the host knows of the run's setting, for the record's fields.
struct RunSetting {
  // The node's drop directory as the BBS named it: lockdoor's word for it
  // (NODEGUARD_DROP_DIR) or the program's argument; empty when none was read.
  std::string dropDir;
  // The line the record's port was opened on, in the sysop's words ("fd:5");
  // empty when none was opened.
  std::string line;
};

// How the run ended, in the record's words ("carrier lost", "ended by a key").
std::string RunOutcome(const ProgramIdentity& program, const RunRecord& record,
                       const RunEnding& ending);

LogLine FormatRunLog(const ProgramIdentity& program, const RunRecord& record,
                     const RunEnding& ending, const RunSetting& setting = {});

}  // namespace nodeguard::host
