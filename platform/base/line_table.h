#pragma once
// The FOSSIL driver's line table: which host line each port is. Like a DOS
// driver's load-time settings, it comes from outside the programs, here the
// environment variable NODEGUARD_COM<n> for port n-1, or for lockdoor its --line.
//
// With no entry a port has no line, unless standard input and output are the
// caller's: for the driver, both sockets (a BBS that hands its door the caller's
// connection); for lockdoor, which BBSes run on the caller's pseudo-terminal,
// also a terminal. Then the port's line is stdio. There is no default serial
// device, so a telnet node whose drop file names COM1 can never write to a modem
// line another caller holds. A line that is the local console's own terminal, by
// any of its names (fd:0, another descriptor on it, its /dev/pts/N, /dev/stdin,
// /dev/fd/N, /proc/self/fd/N, and /dev/tty where it is the controlling
// terminal), is taken as stdio: opened as a line of its own, it would take the
// console's keys.

#include <sys/types.h>

#include "platform/base/line_entry.h"

namespace nodeguard::host {

// What standard input and output are, looked at once for a whole table.
struct StandardStreams {
  enum class Kind { kOther, kSocket, kTerminal };
  Kind kinds[2] = {Kind::kOther, Kind::kOther};
  dev_t terminals[2] = {0, 0};  // the terminal each is on; 0 for none
  bool controlling = false;     // one of them is the controlling terminal

  // Standard input and output of this process. A terminal that has hung up (its
  // other side closed before the program started) is still a terminal.
  static StandardStreams OfThisProcess();

  bool BothSockets() const { return kinds[0] == Kind::kSocket && kinds[1] == Kind::kSocket; }
  // Each a terminal or a socket: a caller's.
  bool BothCallers() const { return kinds[0] != Kind::kOther && kinds[1] != Kind::kOther; }
  bool IsConsoleTerminal(dev_t device) const {
    return device != 0 && (device == terminals[0] || device == terminals[1]);
  }
};

// Which standard input and output make an unset port stdio.
enum class LineDefault {
  kSocketsAreStdio,  // the driver's (lockbanr): both sockets
  kCallersAreStdio,  // lockdoor's: each a terminal or a socket
};

// The entry `written` (ParseLineEntry's; `unset` when no value was given) as the
// line it is: the default for an unset port, and the console's own terminal as
// stdio.
LineEntry ResolveLine(LineEntry written, bool unset, const StandardStreams& streams,
                      LineDefault rule);

// The table entry for a FOSSIL port (0 is COM1), resolved by the driver's rules.
LineEntry LookUpLine(int port);

// The ports the driver serves, COM1 to COM256.
inline constexpr int kLinePorts = 256;

// True when any port's line is stdio: standard input and output then belong to
// the caller from the start. Only the ports whose variable is set are resolved.
bool AnyLineIsStdio();

}  // namespace nodeguard::host
