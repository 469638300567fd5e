#pragma once
// The caller's line, settled here once for the whole run: the line-table entry
// lockdoor hands lockbanr for the port the drop file names (NODEGUARD_COM<n> in
// lockbanr's environment), resolved as lockbanr's line table will resolve it,
// so that the hang-up watch (launcher/line/hang_up_watch.h) and the line a caller is
// told on (launcher/line/caller_notice.h) are the very line lockbanr would open.
//
// The line is, in this order: --line; the NODEGUARD_COM<n> lockdoor was given;
// for DOOR32.SYS, its line 2's descriptor when it is open in lockdoor and is a
// socket or a terminal (lockdoor keeps it open for its children; descriptor 0 is
// standard input, which the console rule makes stdio); else, for a remote
// caller, stdio when standard input and output are a terminal or a socket each
// (a Linux BBS runs its doors on the caller's pseudo-terminal or connection);
// else no line. A caller at the BBS's own keyboard (COM0) has no line.

#include <functional>
#include <optional>
#include <string>

#include "platform/base/line_entry.h"
#include "platform/base/line_table.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {

struct CallerLine {
  int port = 1;                        // the drop file's COM port; 0 is local operation
  host::LineEntry entry;               // the line, resolved as lockbanr's table resolves it
  std::optional<std::string> setting;  // the NODEGUARD_COM<port> lockdoor sets, if any
  std::string source;                  // where it was named ("--line"); empty for the default
  std::string given;                   // the value as it was given there
  std::string connectedTo;             // for a TCP port lockdoor connected to: tcp:HOST:PORT

  // For the log: "COM1 (fd:5, --line)", "COM1 (stdio: standard input and output
  // are a terminal)", "local operation".
  std::string Words() const;
};

// True when descriptor `fd` is open and is a socket or a terminal, a terminal
// that has hung up included.
bool IsSocketOrTerminal(int fd);

// Decides the line. `option` is --line's value, `environment` the value of
// NODEGUARD_COM<port> (null when unset), `handle` DOOR32.SYS's line 2, `streams`
// what standard input and output are, and `isLine` tells whether a descriptor is
// open and a socket or a terminal.
CallerLine ChooseCallerLine(int port, const std::optional<std::string>& option,
                            const char* environment, std::optional<long> handle,
                            const host::StandardStreams& streams,
                            const std::function<bool(int)>& isLine);

// Why the chosen line cannot be the caller's, if it cannot: a value that names no
// line, a descriptor that is not open or is neither a socket nor a terminal, a
// device path that names nothing, a regular file, a directory or a disk. A TCP
// port is tried by connecting to it (ConnectLine).
std::optional<std::string> LineProblem(const CallerLine& line,
                                       const std::function<bool(int)>& isLine);

// True when standard error is the caller's line itself: the same terminal or
// socket as the line's descriptor (standard input or output for stdio). Never
// for a caller at the BBS's own keyboard.
bool StandardErrorIsTheLine(const CallerLine& line);

// For a line that is a TCP port the BBS offers: the connection made, in
// `connection`, and the line from then on the connection's descriptor, as fd:N
// (lockbanr and the door inherit it). Other lines as they are. Nothing, with the
// reason in `problem`, when no connection can be made.
std::optional<CallerLine> ConnectLine(const CallerLine& line, host::UniqueFd& connection,
                                      std::string& problem);

}  // namespace nodeguard::launcher
