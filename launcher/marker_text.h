#pragma once
// NODELOCK.DAT as lockdoor meets it: its name, which lockstamp and lockbanr find
// without regard to case, and its two lines, the holder's name and the BBS name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodeguard::launcher {

inline constexpr std::string_view kMarkerName = "NODELOCK.DAT";

// True for NODELOCK.DAT in any mixture of case.
bool IsMarkerName(std::string_view name);

// The entry that lockbanr would read among a directory's entries: NODELOCK.DAT as
// spelled, else the first in sorted order that matches it without case.
std::optional<std::string> ChooseMarkerName(const std::vector<std::string>& entries);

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
