#pragma once
// DOOR.SYS, the GAP layout as BBSes write it: 1 the port (COM1:, COM1, COM0: or
// COM0 for local operation), 2 the speed, 4 the node, 5 the DTE rate, 10 the
// caller's name (the real name for some BBSes, the alias for others), 20 the
// graphics mode (GR: ANSI; NG and 7E: none), 36 the alias, 52 lines in all.
//
// Some BBSes leave line 5 out and write 51 lines: every later line comes one
// earlier, and line 5 is then the Y or N of the screen switch, not a number.
// Others write a short form that ends after line 16; with no graphics line the
// caller has ANSI. No BBS puts a socket handle here.

#include <string_view>

#include "launcher/drop/drop_facts.h"

namespace nodeguard::launcher {

// Refused only without a caller's name. A port that is no COM port is COM1 (a
// remote caller), a speed that is no number 0, a node that is none no node.
DropParse ParseDoorSys(std::string_view bytes);

// "COM2", "COM2:", "com 2" as a port number; none when the text is no COM port
// from COM0 to COM256.
std::optional<int> ComPortNumber(std::string_view text);

}  // namespace nodeguard::launcher
