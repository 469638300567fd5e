/*
 * Applies the DOS argument rule to the host's argv and builds the drop directory prefix.
 */
#include "common/command_line.h"

#include "common/split_runs.h"

namespace nodeguard {

std::vector<std::string> SplitDosArguments(int argc, const char* const* argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  // The cast keeps bytes above 0x7F, negative where char is signed, from counting as separators.
  return SplitRuns(commandLine, [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; });
}

LineText MakeDropDir(std::string_view argument) {
  LineText dropDir(argument);
  if (dropDir.size() < 2) return {};
  dropDir.Append('\\');
  return dropDir;
}

}  // namespace nodeguard
