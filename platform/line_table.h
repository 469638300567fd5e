#pragma once
// The FOSSIL driver's line table: which host line each port is. Like a DOS
// driver's load-time settings, it comes from outside the programs, here the
// environment variable NODEGUARD_COM<n> for port n-1.

#include <cstdint>
#include <string>

namespace nodeguard::host {

// One entry of the table.
struct LineEntry {
  enum class Kind {
    kNone,        // no usable line (a value that names none)
    kDevice,      // a device path, opened and closed by the driver
    kDescriptor,  // "fd:N", a descriptor the BBS left open, both directions
    kStdio,       // "stdio": input on descriptor 0, output on descriptor 1
  };
  Kind kind = Kind::kNone;
  std::string path;  // for kDevice
  int fd = -1;       // for kDescriptor
};

// Reads a value of NODEGUARD_COM<n>; a null value means the variable is unset.
LineEntry ParseLineEntry(const char* value, int port);

// The table entry for a FOSSIL port (0 is COM1).
LineEntry LookUpLine(int port);

// True when any NODEGUARD_COM<n> of the environment is "stdio".
bool AnyLineIsStdio();

}  // namespace nodeguard::host
