#pragma once
// The local banner and usage text of the busy-door notice program, and the door
// title it shows.

#include "common/bounded_text.h"
#include "common/local_console.h"

namespace nodeguard {

// The door's name as given on the command line, with every underscore a blank.
LineText MakeDoorTitle(const LineText& doorArg);

// Two empty lines and "Lockbanner for Nodeguard v1.00" in yellow and cyan.
void ShowBanner(LocalConsole& console, const VersionText& versionText);

// How to run the program, in light cyan and yellow.
void ShowUsage(LocalConsole& console);

}  // namespace nodeguard
