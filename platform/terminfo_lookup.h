#pragma once
// The local terminal's compiled terminfo entry, found where curses finds it and
// read as an input file like any other: by the rules of the host files (a
// regular file only, never a FIFO, a device or a directory, no wait, links by the
// link rule), at most the format's own 32 KiB, and through the system-call table.

#include <optional>
#include <string_view>

#include "platform/terminfo.h"

namespace nodeguard::host {

// The line-drawing set of the terminal named `term`. The first entry found for
// the name is the terminal's: one that cannot be read or is no entry gives none
// (the ASCII stand-ins), and so does a name with no entry.
std::optional<LineDrawingSet> LookUpLineDrawing(std::string_view term);

}  // namespace nodeguard::host
