#pragma once
// The DOS command line: arguments are separated by runs of bytes up to 0x20 and
// there is no quoting. The host's argv is joined with blanks and split again by
// that rule, so an argument never holds a blank, however the shell quoted it.

#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_text.h"

namespace nodeguard {

// A byte that separates two arguments: any byte up to 0x20.
constexpr bool IsArgumentSeparator(char ch) { return static_cast<unsigned char>(ch) <= 0x20; }

// True when `text` would not stay one argument: it holds a separator.
bool HoldsArgumentSeparator(std::string_view text);

std::vector<std::string> SplitDosArguments(int argc, const char* const* argv);

// A drop-file directory argument shorter than this names the current directory.
inline constexpr std::size_t kShortestDropDirArgument = 2;

// The drop-file directory prefix from the first argument: empty for an argument
// shorter than kShortestDropDirArgument, else the argument (cut to 80) with a
// backslash appended, cut to 80 again.
LineText MakeDropDir(std::string_view argument);

// The door's name as the programs show it: every underscore a blank, since an
// argument cannot hold one. Nothing else changes.
std::string DoorTitleText(std::string_view doorArg);

}  // namespace nodeguard
