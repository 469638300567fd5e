#pragma once
// NODELOCK.DAT as lockdoor meets it: its two lines, the holder's name and the BBS
// name. Its name is common/marker_file.h's, and the entry lockbanr takes for it
// is the one common/dos_names.h chooses.

#include <string>
#include <string_view>

namespace nodeguard::launcher {

// True once both lines are there, each with its line end: lockstamp writes the file
// in more than one step, and a copy taken between them would name nobody.
bool MarkerComplete(std::string_view bytes);

struct MarkerFields {
  std::string holderName;
  std::string bbsLine;
};

// The marker's two lines without their line ends (CR LF or LF alone); Ctrl-Z or
// the end of the bytes ends the text, and a missing line is empty.
MarkerFields ReadMarkerFields(std::string_view bytes);

}  // namespace nodeguard::launcher
