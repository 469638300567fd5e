#pragma once
// One entry of the FOSSIL driver's line table as it is written: the value of
// NODEGUARD_COM<n> for port n-1, or lockdoor's --line, which has the same syntax:
// a device path, "fd:N" for a descriptor the BBS left open, "tcp:HOST:PORT" for a
// port the BBS offers the caller on (connected to, then a socket like fd:N's), or
// "stdio", each perhaps followed by ",utf8" and ",telnet", in either order. lockbanr's driver
// and lockdoor both read entries with this one parser and write them with one
// writer; the defaults and the console's terminal are the line table's
// (platform/base/line_table.h).

#include <string>

namespace nodeguard::host {

// One entry of the table.
struct LineEntry {
  enum class Kind {
    kNone,        // no line: the driver answers as absent
    kDevice,      // a device path, opened and closed by the driver
    kDescriptor,  // "fd:N", a descriptor the BBS left open, both directions
    kStdio,       // "stdio": input on descriptor 0, output on descriptor 1
    kTcp,         // "tcp:HOST:PORT": a connection made to the BBS's port, both directions
  };
  // Why an entry is what it is, where the line table decided it.
  enum class Rule {
    kAsWritten,         // the value as it stands (or no value: no line)
    kSocketsAreStdio,            // no value, standard input and output are sockets
    kTerminalIsStdio,            // no value, they are a terminal (lockdoor's default)
    kTerminalAndSocketAreStdio,  // no value, one is a terminal, the other a socket
    kConsoleTerminal,            // the value names the console's own terminal
  };
  Kind kind = Kind::kNone;
  std::string path;   // for kDevice; for kTcp the host ("127.0.0.1", "::1", a name)
  int fd = -1;        // for kDescriptor
  int tcpPort = 0;    // for kTcp, 1 to 65535
  bool utf8 = false;    // ",utf8": the caller's terminal speaks UTF-8, not code page 437
  bool telnet = false;  // ",telnet": the line is a telnet session the BBS has negotiated
  Rule rule = Rule::kAsWritten;
  // Where the entry came from, in the sysop's words ("NODEGUARD_COM2=/dev/ttyS1"),
  // or why there is no line.
  std::string origin;
};

// The variable that holds port `port`'s entry: NODEGUARD_COM1 for port 0.
std::string LineVariableName(int port);

// Reads a value of NODEGUARD_COM<n> for port n-1; a null value means the
// variable is not set. The defaults and the console's terminal are not looked at.
LineEntry ParseLineEntry(const char* value, int port);

// The value that ParseLineEntry reads as `entry`'s line: "stdio", "fd:5",
// "/dev/ttyS1", with ",utf8" and ",telnet" where they are set. Empty for no line.
std::string FormatLineEntry(const LineEntry& entry);

// The line an entry names, in the sysop's words for a log record: "fd:5",
// "stdio", "/dev/ttyS1", with ", utf8" for a UTF-8 caller, ", telnet" for a
// telnet session, and the line table's reason where it decided ("stdio:
// standard input and output are sockets"). Empty for no line.
std::string LineWords(const LineEntry& entry);

}  // namespace nodeguard::host
