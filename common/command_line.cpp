/*
 * Turns the host's argv into DOS-style arguments and shapes single ones into the drop-file prefix
 * and the door's title.
 */
#include "common/command_line.h"

#include "common/split_runs.h"

namespace nodeguard {

std::vector<std::string> SplitDosArguments(int argc, const char* const* argv) {
  // Starts after argv[0]; a quoted "A B" comes out as two arguments.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return SplitRuns(commandLine, IsArgumentSeparator);
}

bool HoldsArgumentSeparator(std::string_view text) {
  for (const char ch : text)
    if (IsArgumentSeparator(ch)) return true;
  return false;
}

LineText MakeDropDir(std::string_view argument) {
  LineText dropDir(argument);
  // "C" gives an empty prefix, "C:" gives "C:\".
  if (dropDir.size() < kShortestDropDirArgument) return {};
  dropDir.Append('\\');
  return dropDir;
}

std::string DoorTitleText(std::string_view doorArg) {
  std::string title(doorArg);
  for (char& ch : title)
    if (ch == '_') ch = ' ';
  return title;
}

}  // namespace nodeguard
