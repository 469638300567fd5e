#pragma once
// The sysop's log: one syslog record a run (facility user; info for a normal end,
// warning for a failure), under the name of the program that writes it, and the
// way a name goes into it: quoted, as the glyphs the PC shows for its bytes.
// Every record's text goes out as printable text (PrintableText), whatever its
// fields and causes hold: no byte that a caller, another user or the environment
// put into a value can start a line of its own in the log or act on a terminal.

#include <string>
#include <string_view>

namespace nodeguard::host {

// One record.
struct LogLine {
  bool failure = false;  // warning; info otherwise
  std::string text;
};

// The record's text as the log and standard error show it: escaped.
std::string RecordText(const LogLine& line);

// Sends the record to syslog under `ident` ("lockbanr"), with the process's id,
// as RecordText gives it.
void WriteSyslogRecord(std::string_view ident, const LogLine& line);

// A name in code page 437 as a record shows it: "JANE DOE", quotes included.
std::string QuotedName(std::string_view cp437);

}  // namespace nodeguard::host
