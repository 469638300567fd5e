#pragma once
// The operator's status line on row 25 of the local screen: product and version,
// the caller's name, and the line's speed and port or local operation.

#include "common/bounded_text.h"
#include "common/drop_file.h"
#include "common/local_console.h"

namespace nodeguard {

// Clears the screen, draws row 25 and leaves the window at rows 1-24. Local
// only: no carrier test, no key read, colours set whatever the caller's ANSI.
void DrawStatusLine(LocalConsole& console, const VersionText& versionText, const DropInfo& drop);

}  // namespace nodeguard
