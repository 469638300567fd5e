#pragma once
// The sysop's log: one syslog record a run (facility user; info for a normal end,
// warning for a failure), under the name of the program that writes it, and the
// way a name goes into it: quoted, as the glyphs the PC shows for its bytes, so
// that no byte a caller typed can start a line of its own in the log.

#include <string>
#include <string_view>

namespace nodeguard::host {

// One record.
struct LogLine {
  bool failure = false;  // warning; info otherwise
  std::string text;
};

// Sends the record to syslog under `ident` ("lockbanr"), with the process's id.
void WriteSyslogRecord(std::string_view ident, const LogLine& line);

// A name in code page 437 as a record shows it: "JANE DOE", quotes included.
std::string QuotedName(std::string_view cp437);

}  // namespace nodeguard::host
