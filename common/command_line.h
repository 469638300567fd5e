#pragma once
// The DOS command line: arguments are separated by runs of bytes up to 0x20 and
// there is no quoting. The host's argv is joined with blanks and split again by
// that rule, so an argument never holds a blank, however the shell quoted it.

#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_text.h"

namespace nodeguard {

std::vector<std::string> SplitDosArguments(int argc, const char* const* argv);

// The drop-file directory prefix from the first argument: empty for an argument
// shorter than 2 characters, else the argument (cut to 80) with a backslash
// appended, cut to 80 again.
LineText MakeDropDir(std::string_view argument);

}  // namespace nodeguard
