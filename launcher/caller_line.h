#pragma once
// The caller's line as lockdoor sees it while the door runs: the descriptor it
// watches for the caller's hang-up. This is the one place that settles it.

#include <optional>

namespace nodeguard::launcher {

// The descriptor of the caller's line: `named`, when the node's line is given by
// a descriptor (--line fd:N, the handle in DOOR32.SYS) that is a socket or a
// terminal; else standard input when it is a socket or a terminal (a BBS that
// hands its door the connection or the caller's pseudo-terminal); -1 when there
// is no line to watch (local operation, a pipe, /dev/null).
int CallerLineToWatch(std::optional<int> named);

}  // namespace nodeguard::launcher
