#pragma once
// The caller's line, settled here once: the line-table entry lockdoor hands
// lockbanr for the port the drop file names (NODEGUARD_COM<n> in lockbanr's
// environment), and the descriptor of that same line that lockdoor watches for
// the caller's hang-up while the door runs.
//
// The line is, in this order: --line; the NODEGUARD_COM<n> lockdoor was given;
// for DOOR32.SYS, its line 2's descriptor when it is open in lockdoor and is a
// socket or a terminal (lockdoor keeps it open for its children; descriptor 0 is
// standard input, which the line table's console rule then makes stdio); else no
// entry, and the line table's default (stdio when standard input and output are
// sockets, else no line).

#include <functional>
#include <optional>
#include <string>

#include "platform/base/line_entry.h"

namespace nodeguard::launcher {

struct CallerLine {
  int port = 1;                        // the drop file's COM port; 0 is local operation
  std::optional<std::string> setting;  // the NODEGUARD_COM<port> lockdoor sets, if any
  host::LineEntry entry;               // the entry as lockbanr's line table will read it
  bool fromDefault = false;            // no entry: the line table's default decides
  std::string words;                   // for the log: "COM1 (fd:5, DOOR32.SYS line 2)"
};

// Decides the line. `option` is --line's value, `environment` the value of
// NODEGUARD_COM<port> (null when unset), `handle` DOOR32.SYS's line 2, and
// `isLine` tells whether a descriptor is open and a socket or a terminal.
CallerLine ChooseCallerLine(int port, const std::optional<std::string>& option,
                            const char* environment, std::optional<long> handle,
                            const std::function<bool(int)>& isLine);

// True when descriptor `fd` is open and is a socket or a terminal.
bool IsSocketOrTerminal(int fd);

// The descriptor of `line` that lockdoor watches for the caller's hang-up, or -1
// when there is none to watch: the entry's descriptor (--line fd:N, DOOR32.SYS's
// handle); standard input for stdio, for the line table's default (stdio on
// sockets; on a terminal, the caller's pseudo-terminal is the console's) and for
// local operation; each only when `isLine` says it is a socket or a terminal. A
// device is not watched: lockdoor never opens a line the programs open, and a
// line that names no line has none.
int CallerLineToWatch(const CallerLine& line, const std::function<bool(int)>& isLine);

// Why --line's value cannot be used, if it cannot: a descriptor it names that is
// not open, or is neither a socket nor a terminal.
std::optional<std::string> LineOptionProblem(const std::string& option,
                                             const std::function<bool(int)>& isLine);

}  // namespace nodeguard::launcher
