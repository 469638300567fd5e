#pragma once
// DOOR32.SYS, eleven lines: 1 the comm type, 2 the comm or socket handle, 3 the
// speed, 4 the BBS's id, 5 the caller's record number, 6 the real name, 7 the
// alias, 8 the security level, 9 the time left, 10 the emulation, 11 the node.
//
// Line 1 cannot be trusted (most BBSes write one value for every caller, telnet
// or local), so every DOOR32.SYS caller is remote, on COM1. Line 2 is a real
// descriptor for some BBSes only (others write -1 or 0); lockdoor decides what
// it is worth. Line 9 is minutes for some BBSes and seconds for others, and is
// not read.

#include <string_view>

#include "launcher/drop/drop_facts.h"

namespace nodeguard::launcher {

// Refused only without a caller's name (line 6, or the alias on line 7). A
// handle, speed, emulation or node that is missing or no number gets its
// default: no handle, speed 0, ANSI, no node.
DropParse ParseDoor32Sys(std::string_view bytes);

}  // namespace nodeguard::launcher
