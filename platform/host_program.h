#pragma once
// Runs one program on the host. It sets up the local console (drawn on the
// terminal when standard input and output are one, headless otherwise), the
// keyboard, the clock, the DOS files and the FOSSIL driver stand-in, runs the
// program's body, and ends every path through one exit: the terminal and the line
// are given back, the run-time error report is written, the run's record goes to
// the sysop's log, the exit code is returned.

#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/dos_files.h"
#include "common/fossil_interface.h"
#include "common/idle_wait.h"
#include "common/local_console.h"
#include "common/program_end.h"
#include "common/run_record.h"
#include "platform/program_identity.h"

namespace nodeguard::host {

struct Services {
  LocalConsole& console;
  Clock& clock;
  IdleWait& idle;
  DosFileSystem& files;
  FossilInterrupt& fossil;
  RunRecord& record;
};

// The body returns its normal end; every other end is raised as a ProgramEnd
// from wherever the run stops (common/program_end.h).
using ProgramBody =
    std::function<ProgramEnd(Services&, const std::vector<std::string>& arguments)>;

// Returns the exit code for main. "--help" or "--version" as the only argument
// prints that text (the version's line from common/version.h) on standard output
// and ends with 0; the program does not run.
int RunOnHost(const ProgramIdentity& program, int argc, const char* const* argv,
              const ProgramBody& body);

}  // namespace nodeguard::host
