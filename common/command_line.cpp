#include "common/command_line.h"

namespace nodeguard {

std::vector<std::string> SplitDosArguments(int argc, const char* const* argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  std::vector<std::string> arguments;
  std::string argument;
  for (const char ch : commandLine) {
    if (static_cast<unsigned char>(ch) > 0x20) {
      argument += ch;
    } else if (!argument.empty()) {
      arguments.push_back(std::move(argument));
      argument.clear();
    }
  }
  if (!argument.empty()) arguments.push_back(std::move(argument));
  return arguments;
}

LineText MakeDropDir(std::string_view argument) {
  LineText dropDir(argument);
  if (dropDir.size() < 2) return {};
  dropDir.Append('\\');
  return dropDir;
}

}  // namespace nodeguard
