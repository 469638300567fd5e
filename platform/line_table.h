#pragma once
// The FOSSIL driver's line table: which host line each port is. Like a DOS
// driver's load-time settings, it comes from outside the programs, here the
// environment variable NODEGUARD_COM<n> for port n-1.
//
// With no entry a port has no line, unless standard input and output are both
// sockets (a BBS that hands its door the caller's connection): then the port's
// line is stdio. There is no default serial device, so a telnet node whose drop
// file names COM1 can never write to a modem line another caller holds. A line
// that is the local console's own terminal is taken as stdio.

#include <array>
#include <cstdint>
#include <string>

namespace nodeguard::host {

// One entry of the table.
struct LineEntry {
  enum class Kind {
    kNone,        // no line: the driver answers as absent
    kDevice,      // a device path, opened and closed by the driver
    kDescriptor,  // "fd:N", a descriptor the BBS left open, both directions
    kStdio,       // "stdio": input on descriptor 0, output on descriptor 1
  };
  Kind kind = Kind::kNone;
  std::string path;   // for kDevice
  int fd = -1;        // for kDescriptor
  bool utf8 = false;    // ",utf8": the caller's terminal speaks UTF-8, not code page 437
  bool telnet = false;  // ",telnet": the line is a telnet session the BBS has negotiated
  // Where the entry came from, in the sysop's words ("NODEGUARD_COM2=/dev/ttyS1"),
  // or why there is no line.
  std::string origin;
};

// Reads a value of NODEGUARD_COM<n> for port n-1; a null value means the
// variable is not set. The line may be followed by ",utf8" and ",telnet", in
// either order. The defaults and the console's terminal are not looked at.
LineEntry ParseLineEntry(const char* value, int port);

// The table entry for a FOSSIL port (0 is COM1), with the defaults and the
// console's own terminal taken as stdio.
LineEntry LookUpLine(int port);

// The ports the driver serves, COM1 to COM256.
inline constexpr int kLinePorts = 256;
using LineTable = std::array<LineEntry, kLinePorts>;

// Every port's entry, read once.
LineTable ReadLineTable();

// True when any port's line is stdio: standard input and output then belong to
// the caller from the start.
bool AnyLineIsStdio();

}  // namespace nodeguard::host
