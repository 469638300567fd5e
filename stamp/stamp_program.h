#pragma once
// The marker stamping program: reads the drop file, shows its box on the local
// screen and writes NODELOCK.DAT in the current directory.

#include <string>
#include <vector>

#include "common/bounded_text.h"
#include "common/dos_files.h"
#include "common/local_console.h"
#include "common/program_end.h"
#include "common/run_record.h"

namespace nodeguard {

// Runs the whole program and returns its normal end (the marker written); every
// other end (no drop file, a run-time error, Ctrl-Break) is raised as a
// ProgramEnd. What it learns goes into `record`.
ProgramEnd RunLockstamp(LocalConsole& console, DosFileSystem& files, RunRecord& record,
                        const std::vector<std::string>& arguments);

// The caller's name from the drop file's first and last name: every letter after
// the first of each name lowered, one blank between them when there is a last name.
NameText NormaliseName(const NameText& firstName, const NameText& lastName);

}  // namespace nodeguard
