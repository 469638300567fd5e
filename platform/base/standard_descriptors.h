#pragma once
// Standard input, output and error that are closed when a program starts are
// opened on /dev/null first, so that no file, pipe, lock or line the program
// opens later takes descriptor 0, 1 or 2 (a run-time error report or a message
// written to "standard output" must never land in a file of the program's own).

namespace nodeguard::host {

void OpenClosedStandardDescriptors();

}  // namespace nodeguard::host
