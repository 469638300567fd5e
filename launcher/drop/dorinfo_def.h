#pragma once
// DORINFOx.DEF as BBSes write it: 1 the BBS's name, 4 the port (COM1, COM0 for
// local operation), 5 the speed ("2400 BAUD,N,8,1"), 7 and 8 the caller's first
// and last names, 10 the graphics mode (1 is ANSI). Any DORINFOx.DEF is a
// DORINFO1.DEF by another name: lockstamp and lockbanr get it as it is, and
// lockdoor reads it by their own rules (common/drop_file.h) for what it needs of
// it. And the DORINFO1.DEF that lockdoor writes for them from the other
// formats, in the layout they read, with CR LF line ends.

#include <string>
#include <string_view>

#include "launcher/drop/drop_facts.h"

namespace nodeguard::launcher {

// What lockstamp and lockbanr read of the file; refused only where lockbanr
// would end with a run-time error (a malformed number on line 4 or line 10).
DropParse ReadDorinfo(std::string_view bytes);

// Thirteen lines: the BBS's name, two empty lines for the sysop's name, the port,
// the speed, "0", the caller's names, an empty line for the city, 1 or 0 for
// ANSI, "0" for the security level and the minutes left, "-1" for a FOSSIL
// line. Each text is cut to the 35 characters the programs read of it, and a
// control character in it (a byte below 0x20, or 0x7F) becomes "?", so no value
// can end a line, end the text or carry an escape to the caller.
std::string FormatDorinfo(const DropFacts& facts);

}  // namespace nodeguard::launcher
