#pragma once
// What one lockdoor run found out and did, for its record in the sysop's log
// (launcher/launch_log.h): filled in as the run learns it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/base/end_cause.h"

namespace nodeguard::launcher {

struct LaunchReport {
  std::string dropDir;                // the node's drop directory as the BBS gave it
  std::string dropFile;               // the drop file taken, with its format
  std::vector<std::string> dropDefaults;  // its loose fields, and the defaults taken
  std::string door;                   // DOOR_NAME as given
  std::optional<long> node;
  std::optional<std::string> caller;  // code page 437, "JANE DOE"
  std::string line;                   // the caller's line: "COM1 (fd:5, --line)"

  enum class Role { kNone, kHolder, kBusy };
  Role role = Role::kNone;
  std::optional<std::string> holder;  // the holder's name from the marker (busy)

  bool doorStarted = false;
  bool noticeStarted = false;         // lockbanr ran for a busy door
  std::chrono::milliseconds held{0};  // from taking the lock to giving it back
  // How the door ended; a hang-up with no door started: the caller had gone.
  std::optional<EndCause> end;
  bool leftBehind = false;            // processes outlived the door's first one, and were ended
  bool killedAfterGrace = false;      // some of the door's processes needed SIGKILL
  std::optional<int> noticeExit;      // lockbanr's exit code
  std::optional<std::string> noticeOutcome;  // how lockbanr's run ended, in its words
  std::string notStarted;             // why the door (or the notice) did not start
};

// A run that goes no further: `why` in the report and on standard error, with
// `consequence` after it there; gives `exitCode`.
int NotStarted(LaunchReport& report, std::string why, int exitCode,
               std::string_view consequence = "; the door was not started");

}  // namespace nodeguard::launcher
