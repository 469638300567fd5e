#pragma once
// The FOSSIL driver's line table: which host line each port is. Like a DOS
// driver's load-time settings, it comes from outside the programs, here the
// environment variable NODEGUARD_COM<n> for port n-1.
//
// With no entry a port has no line, unless standard input and output are both
// sockets (a BBS that hands its door the caller's connection): then the port's
// line is stdio. There is no default serial device, so a telnet node whose drop
// file names COM1 can never write to a modem line another caller holds. A line
// that is the local console's own terminal, by any of its names (fd:0, another
// descriptor on it, its /dev/pts/N, /dev/stdin, /dev/fd/N, /proc/self/fd/N, and
// /dev/tty where it is the controlling terminal), is taken as stdio: opened as
// a line of its own, it would take the console's keys.

#include "platform/base/line_entry.h"

namespace nodeguard::host {

// The table entry for a FOSSIL port (0 is COM1), with the defaults and the
// console's own terminal taken as stdio.
LineEntry LookUpLine(int port);

// The ports the driver serves, COM1 to COM256.
inline constexpr int kLinePorts = 256;

// True when any port's line is stdio: standard input and output then belong to
// the caller from the start. Only the ports whose variable is set are resolved.
bool AnyLineIsStdio();

}  // namespace nodeguard::host
