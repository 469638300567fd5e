#pragma once
// The busy-door notice program's main sequence, from the banner to the normal end.

#include <string>
#include <vector>

#include "common/clock.h"
#include "common/dos_files.h"
#include "common/fossil_interface.h"
#include "common/idle_wait.h"
#include "common/local_console.h"
#include "common/run_record.h"

namespace nodeguard {

// Runs the whole program; it always ends by raising ProgramEnd.
// What it learns goes into `record`.
[[noreturn]] void RunLockbanner(LocalConsole& console, Clock& clock, IdleWait& idle,
                                DosFileSystem& files, FossilInterrupt& fossil, RunRecord& record,
                                const std::vector<std::string>& arguments);

}  // namespace nodeguard
