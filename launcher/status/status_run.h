#pragma once
// lockdoor --status [--fields] DOORDIR...: the doors' reports, in the order given,
// and the run's exit code.

#include <string>
#include <vector>

namespace nodeguard::launcher {

// Looks at each door's directory and prints its report as soon as it and those
// before it are there: the sysop's text (a door that cannot be told on standard
// error, the others on standard output, a blank line between two of these), or with `fields` (--fields) one line per door on standard output. A door whose
// facts have not come within kStatusDeadline of the start is reported as a server
// that does not answer, and the run then ends at once. The exit code is
// StatusRunExitCode's.
int RunStatus(const std::vector<std::string>& doorDirs, bool fields);

}  // namespace nodeguard::launcher
