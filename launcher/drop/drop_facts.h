#pragma once
// What lockdoor takes from a drop file of any format: the facts a DORINFO1.DEF
// holds for lockstamp and lockbanr, and the node and handle some formats give
// besides. Texts are code page 437 bytes, each trimmed of the blanks around it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodeguard::launcher {

enum class DropFormat { kDorinfo, kDoor32Sys, kDoorSys };

// The format's name as the sysop knows it: "DOOR32.SYS".
std::string_view DropFormatName(DropFormat format);

// A caller's name as DORINFO1.DEF holds it: a first and a last name.
struct CallerName {
  std::string first;
  std::string last;
  friend bool operator==(const CallerName&, const CallerName&) = default;
};

// A whole name split at its first blank: "JANE MARY DOE" is JANE and MARY DOE.
CallerName SplitCallerName(std::string_view whole);

struct DropFacts {
  DropFormat format = DropFormat::kDorinfo;
  std::string bbsName;               // empty when the file names no BBS
  CallerName caller;                 // the real name, or the one name the file has
  std::optional<CallerName> alias;   // DOOR32.SYS's or DOOR.SYS's alias
  int port = 1;                      // the COM port DORINFO1.DEF's line 4 names; 0 is local
  long speed = 0;                    // bits per second; 0 when none is given
  bool ansi = false;
  std::optional<long> node;          // the node the file names
  std::optional<long> handle;        // DOOR32.SYS's comm or socket handle
};

// What a parser made of a file: the facts, or the line that refused it and why.
// A file is refused only when the lock cannot do without what it lacks (the
// caller's name); a field that is missing or unreadable gets its default, and
// `defaulted` says which, for the record.
struct DropParse {
  std::optional<DropFacts> facts;
  int line = 0;
  std::string problem;
  std::vector<std::string> defaulted;  // "line 10: the emulation is not a number; ANSI taken"
  // A file handed on: its bytes as the programs are to read them, where they are
  // not the file's own (a value its writer means otherwise than the programs read it).
  std::optional<std::string> handedOn;
};

// A refusal of line `line`.
DropParse RefuseLine(int line, std::string problem);

}  // namespace nodeguard::launcher
