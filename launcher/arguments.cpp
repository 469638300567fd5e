#include "launcher/arguments.h"

#include <algorithm>

#include "common/version.h"

namespace nodeguard::launcher {
namespace {

constexpr std::string_view kUsage =
    "usage: lockdoor DROPDIR DOOR_NAME DOORDIR COMMAND [ARGS...]\n"
    "       lockdoor --status DOORDIR\n"
    "       lockdoor --help | --version\n";

constexpr std::string_view kHelp =
    "usage: lockdoor DROPDIR DOOR_NAME DOORDIR COMMAND [ARGS...]\n"
    "       lockdoor --status DOORDIR\n"
    "       lockdoor --help | --version\n"
    "\n"
    "Runs a BBS door that serves one line at a time, as the door command of every node.\n"
    "The node that takes the lock DOORDIR/.nodeguard.lock runs lockstamp DROPDIR, then\n"
    "COMMAND in DOORDIR; a node that finds the door in use shows its caller the busy\n"
    "notice with lockbanr DROPDIR DOOR_NAME.\n"
    "\n"
    "  DROPDIR    this node's directory with DORINFO1.DEF\n"
    "  DOOR_NAME  the door's name, underscores for blanks (Trade_Wars)\n"
    "  DOORDIR    the door's directory, where NODELOCK.DAT and the lock file live\n"
    "  COMMAND    the door and its arguments, run in DOORDIR\n"
    "\n"
    "  --status DOORDIR  whether the door is in use, and by which node and caller\n"
    "\n"
    "See lockdoor(1).\n";

// lockstamp and lockbanr split their command line at every byte up to 0x20.
bool HoldsSeparator(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; });
}

Request ParseOption(const std::vector<std::string>& arguments) {
  const std::string& option = arguments[0];
  if (option == "--help" || option == "--version") {
    if (arguments.size() != 1) return UsageError{option + " takes no other argument"};
    return option == "--help" ? InfoRequest::kHelp : InfoRequest::kVersion;
  }
  if (option == "--status") {
    if (arguments.size() != 2 || arguments[1].empty()) {
      return UsageError{"--status takes one argument, the door's directory"};
    }
    return StatusRequest{arguments[1]};
  }
  return UsageError{"unknown option " + option};
}

}  // namespace

Request ParseArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return UsageError{"no door to run"};
  if (arguments[0].starts_with("--")) return ParseOption(arguments);
  if (arguments.size() < 4) {
    return UsageError{"a door needs DROPDIR, DOOR_NAME, DOORDIR and COMMAND"};
  }
  LaunchRequest request{arguments[0], arguments[1], arguments[2],
                        std::vector<std::string>(arguments.begin() + 3, arguments.end())};
  if (request.doorName.empty() || HoldsSeparator(request.doorName)) {
    return UsageError{"DOOR_NAME must be one word, with underscores for blanks"};
  }
  if (request.doorDir.empty()) return UsageError{"DOORDIR is empty"};
  if (request.command[0].empty()) return UsageError{"COMMAND is empty"};
  return request;
}

std::string AbsoluteDropDir(std::string_view given, std::string_view startDir) {
  if (given.starts_with('/')) return std::string(given);
  if (given.size() < 2) return std::string(startDir);
  std::string absolute(startDir);
  if (!absolute.ends_with('/')) absolute += '/';
  absolute += given;
  return absolute;
}

std::optional<std::string> DropDirProblem(std::string_view absoluteDropDir) {
  if (!HoldsSeparator(absoluteDropDir)) return std::nullopt;
  return "the drop-file directory " + std::string(absoluteDropDir) +
         " holds a blank or a control character, which lockstamp and lockbanr take as the "
         "end of their argument";
}

std::string_view HelpText() { return kHelp; }
std::string VersionText() { return VersionLine("lockdoor"); }
std::string_view UsageText() { return kUsage; }

}  // namespace nodeguard::launcher
