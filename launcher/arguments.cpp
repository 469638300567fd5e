/*
 * Turns the argument words into one Request: a launch, a status query, a help or version request,
 * or a UsageError with the message to show. ParseArguments picks the form by the first word;
 * status goes through ParseOption to ParseStatus, while a launch has ParseLaunchOptions hand each
 * option to TakeLaunchOption and leave an index at DROP. The first mistake found ends the parse,
 * and the file system is not consulted. AbsoluteDropDir and DropDirProblem are separate steps for
 * the drop directory, in that order.
 */
#include "launcher/arguments.h"

#include <algorithm>

#include "common/command_line.h"
#include "common/version.h"

namespace nodeguard::launcher {
namespace {

// The same four lines open kHelp, so a change to the syntax must be made in both.
constexpr std::string_view kUsage =
    "usage: lockdoor [--line LINE] [--node N] [--bbs NAME] [--alias] [--unfenced]\n"
    "                DROP DOOR_NAME DOORDIR COMMAND [ARGS...]\n"
    "       lockdoor --status [--fields] DOORDIR...\n"
    "       lockdoor --help | --version\n";

constexpr std::string_view kHelp =
    "usage: lockdoor [--line LINE] [--node N] [--bbs NAME] [--alias] [--unfenced]\n"
    "                DROP DOOR_NAME DOORDIR COMMAND [ARGS...]\n"
    "       lockdoor --status [--fields] DOORDIR...\n"
    "       lockdoor --help | --version\n"
    "\n"
    "Runs a BBS door that serves one line at a time, as the door command of every node.\n"
    "The node that takes the lock DOORDIR/.nodeguard.lock runs lockstamp, then COMMAND\n"
    "in DOORDIR; a node that finds the door in use shows its caller the busy notice\n"
    "with lockbanr.\n"
    "\n"
    "  DROP       this node's drop directory (DORINFO1.DEF, DORINFOx.DEF, DOOR32.SYS\n"
    "             or DOOR.SYS, taken in that order), or the drop file itself\n"
    "  DOOR_NAME  the door's name, underscores for blanks (Trade_Wars)\n"
    "  DOORDIR    the door's directory, where NODELOCK.DAT and the lock file live\n"
    "  COMMAND    the door and its arguments, run in DOORDIR\n"
    "\n"
    "  --line LINE   the caller's line for the drop file's port, as NODEGUARD_COMn\n"
    "                writes it: stdio, fd:N, tcp:HOST:PORT (connected to) or a\n"
    "                device, perhaps with ,utf8 and ,telnet. Without it,\n"
    "                NODEGUARD_COMn, else DOOR32.SYS's\n"
    "                handle, else stdio when standard input and output are each\n"
    "                a terminal or a socket\n"
    "  --node N      this node's number: which DORINFOx.DEF is its own\n"
    "  --bbs NAME    the BBS's name, for a converted DOOR32.SYS or DOOR.SYS\n"
    "  --alias       the caller's alias from DOOR32.SYS or DOOR.SYS, not the real\n"
    "                name\n"
    "  --unfenced    run the door even where DOORDIR is on an NFS mount that cannot\n"
    "                keep a host cut off from the server from writing to it once\n"
    "                another host may have the door (a hard mount)\n"
    "\n"
    "  --status DOORDIR...\n"
    "                    whether each door is in use, and by which node and\n"
    "                    caller; exit 3 when any cannot be told, else 0 when\n"
    "                    any is in use, else 1 (all free)\n"
    "  --fields          with --status: one line per door of key=\"value\" fields,\n"
    "                    for a program to read\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "See lockdoor(1).\n";

// --status [--fields] [--] DOORDIR...
Request ParseStatus(const std::vector<std::string>& arguments) {
  StatusRequest request;
  std::size_t first = 1;
  // A directory whose name begins with "--" can only be given after a lone "--"; a word with a
  // single dash is taken as a directory.
  while (first < arguments.size() && arguments[first].starts_with("--")) {
    const std::string& word = arguments[first++];
    if (word == "--") break;
    if (word != "--fields") return UsageError{"unknown option " + word + " for --status"};
    if (request.fields) return UsageError{"--fields is given twice"};
    request.fields = true;
  }
  request.doorDirs.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
  if (request.doorDirs.empty()) {
    return UsageError{"--status takes the door's directory, or several"};
  }
  for (const std::string& doorDir : request.doorDirs) {
    if (doorDir.empty()) return UsageError{"--status takes no empty directory"};
  }
  return request;
}

// Reads arguments[0] unchecked, so the caller must have ruled out an empty list.
Request ParseOption(const std::vector<std::string>& arguments) {
  const std::string& option = arguments[0];
  if (option == "--help" || option == "--version") {
    if (arguments.size() != 1) return UsageError{option + " takes no other argument"};
    return option == "--help" ? InfoRequest::kHelp : InfoRequest::kVersion;
  }
  if (option == "--status") return ParseStatus(arguments);
  return UsageError{"unknown option " + option};
}

// Takes plain decimal digits only: no sign, no blank and no leading zero, so 0 itself is refused.
// Five digits at most keep the sum at 99999 or below, which cannot overflow a long; "65536" passes
// the length check and is refused by the one against kHighestNode.
std::optional<long> NodeNumber(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
  long node = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    node = node * 10 + (ch - '0');
  }
  if (node > kHighestNode) return std::nullopt;
  return node;
}

// One launch option and its value; the error, if it is wrong.
std::optional<UsageError> TakeLaunchOption(const std::string& name, const std::string* value,
                                           LaunchRequest& request) {
  const auto once = [&name](bool given) -> std::optional<UsageError> {
    if (given) return UsageError{name + " is given twice"};
    return std::nullopt;
  };
  // The options without a value, each paired with the field it sets. A non-null `value` means an
  // equals sign was given, so even "--alias=" with nothing after it is refused.
  for (auto [flag, set] : {std::pair{"--alias", &request.alias},
                            std::pair{"--unfenced", &request.unfenced}}) {
    if (name != flag) continue;
    if (value) return UsageError{name + " takes no value"};
    if (auto twice = once(*set)) return twice;
    *set = true;
    return std::nullopt;
  }
  if (name != "--line" && name != "--node" && name != "--bbs") {
    return UsageError{"unknown option " + name};
  }
  // Null means that no value was given at all; an empty one, as from "--line=", gets past this and
  // is left to the option's own branch.
  if (!value) return UsageError{name + " needs a value"};
  if (name == "--line") {
    if (auto twice = once(request.line.has_value())) return twice;
    request.line = *value;
  } else if (name == "--node") {
    if (auto twice = once(request.node.has_value())) return twice;
    request.node = NodeNumber(*value);
    if (!request.node)
      return UsageError{"--node takes a node's number, 1 to " + std::to_string(kHighestNode)};
  } else {
    if (auto twice = once(request.bbs.has_value())) return twice;
    if (value->empty()) return UsageError{"--bbs takes the BBS's name"};
    request.bbs = *value;
  }
  return std::nullopt;
}

// The options before the first argument; `first` is left at the first argument.
std::optional<UsageError> ParseLaunchOptions(const std::vector<std::string>& arguments,
                                             LaunchRequest& request, std::size_t& first) {
  while (first < arguments.size() && arguments[first].starts_with("--")) {
    const std::string& word = arguments[first++];
    if (word == "--") break;
    // Only the first equals sign splits the word, so "--bbs=A=B" names the BBS "A=B".
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
      const std::string value = word.substr(equals + 1);
      if (auto error = TakeLaunchOption(word.substr(0, equals), &value, request)) return error;
      continue;
    }
    // Only these three use up the next word, whatever it looks like: in "--line --node 3" the line
    // is "--node", and "3" becomes the first argument.
    const bool takesValue = word == "--line" || word == "--node" || word == "--bbs";
    const std::string* value = takesValue && first < arguments.size() ? &arguments[first] : nullptr;
    if (value) ++first;
    if (auto error = TakeLaunchOption(word, value, request)) return error;
  }
  return std::nullopt;
}

}  // namespace

// The three words that ask for no launch count only in first place: after "--alias", "--help" is
// an unknown option, and behind COMMAND it is an argument of the door.
Request ParseArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return UsageError{"no door to run"};
  if (arguments[0] == "--help" || arguments[0] == "--version" || arguments[0] == "--status")
    return ParseOption(arguments);
  LaunchRequest request;
  std::size_t first = 0;
  if (auto error = ParseLaunchOptions(arguments, request, first)) return *error;
  // `first` never passes the end of the list, so the unsigned difference cannot wrap. For "--node
  // 3 DROP NAME DIR CMD" it is 2, and 6 - 2 = 4 is just enough.
  if (arguments.size() - first < 4) {
    return UsageError{"a door needs DROP, DOOR_NAME, DOORDIR and COMMAND"};
  }
  request.dropDir = arguments[first];
  request.doorName = arguments[first + 1];
  request.doorDir = arguments[first + 2];
  request.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first) + 3, arguments.end());
  if (request.doorName.empty() || HoldsArgumentSeparator(request.doorName)) {
    return UsageError{"DOOR_NAME must be one word, with underscores for blanks"};
  }
  if (request.dropDir.empty()) return UsageError{"DROP is empty"};
  if (request.doorDir.empty()) return UsageError{"DOORDIR is empty"};
  // The count check above guarantees that command[0] exists. Empty arguments after it are kept as
  // they are.
  if (request.command[0].empty()) return UsageError{"COMMAND is empty"};
  return request;
}

// The slash is tested before the length, or "/" would count as too short and become startDir. From
// "/bbs", "node1" gives "/bbs/node1"; from "/", which already ends in a slash, it gives "/node1".
std::string AbsoluteDropDir(std::string_view given, std::string_view startDir) {
  if (given.starts_with('/')) return std::string(given);
  if (given.size() < kShortestDropDirArgument) return std::string(startDir);
  std::string absolute(startDir);
  if (!absolute.ends_with('/')) absolute += '/';
  absolute += given;
  return absolute;
}

// Wants the result of AbsoluteDropDir, not the word as given: a relative name without blanks still
// cannot be passed on when the directory it is taken from holds one.
std::optional<std::string> DropDirProblem(std::string_view absoluteDropDir) {
  if (!HoldsArgumentSeparator(absoluteDropDir)) return std::nullopt;
  return "the drop-file directory " + std::string(absoluteDropDir) +
         " holds a blank or a control character, which lockstamp and lockbanr take as the "
         "end of their argument";
}

// This and UsageText give views of constants that last as long as the program, so a caller may
// keep them.
std::string_view HelpText() { return kHelp; }
std::string VersionText() { return VersionLine("lockdoor"); }
std::string_view UsageText() { return kUsage; }

}  // namespace nodeguard::launcher
