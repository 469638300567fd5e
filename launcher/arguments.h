#pragma once
// lockdoor's command line:
//
//   lockdoor [--line LINE] [--node N] [--bbs NAME] [--alias] [--unfenced]
//            DROP DOOR_NAME DOORDIR COMMAND [ARGS...]
//   lockdoor --status [--fields] DOORDIR...
//   lockdoor --help | --version
//
// The options of a launch come before the first argument ("--" ends them, and
// --line=LINE is --line LINE); everything from DROP on is the door's. So for
// --status: its option comes before the first door's directory, "--" ends it.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nodeguard::launcher {

// Run the door for one node, or show its caller the busy notice.
struct LaunchRequest {
  std::string dropDir;  // the drop directory or the drop file, as given; see AbsoluteDropDir
  std::string doorName;
  std::string doorDir;
  std::vector<std::string> command;
  std::optional<std::string> line;  // --line: the caller's line, as NODEGUARD_COM<n> writes it
  std::optional<long> node;         // --node: this node's number
  std::optional<std::string> bbs;   // --bbs: the BBS's name for a drop file lockdoor converts
  bool alias = false;               // --alias: DOOR32.SYS's alias as the caller's name
  bool unfenced = false;            // --unfenced: run the door on an NFS mount that
                                    // cannot be fenced (launcher/lock/lock_fence.h)
};

// The highest node --node takes.
inline constexpr long kHighestNode = 65535;

// Show whether each door is in use, in the order given.
struct StatusRequest {
  std::vector<std::string> doorDirs;
  bool fields = false;  // --fields: one line of named fields per door, for a program
};

enum class InfoRequest { kHelp, kVersion };

struct UsageError {
  std::string message;
};

using Request = std::variant<LaunchRequest, StatusRequest, InfoRequest, UsageError>;

// The request that the arguments (without the program name) make.
Request ParseArguments(const std::vector<std::string>& arguments);

// The drop-file directory as it must be named from any directory: an absolute one
// as it is; one of fewer than two characters is startDir itself, as lockstamp and
// lockbanr take it; any other is taken from startDir.
std::string AbsoluteDropDir(std::string_view given, std::string_view startDir);

// Why lockstamp and lockbanr could not be given this drop-file directory, if they
// cannot: they split their command line at blanks and control characters.
std::optional<std::string> DropDirProblem(std::string_view absoluteDropDir);

// The text of --help, of --version, and the usage lines shown after a usage error.
std::string_view HelpText();
std::string VersionText();
std::string_view UsageText();

}  // namespace nodeguard::launcher
