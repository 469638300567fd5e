#pragma once
// What one lockdoor run found out and did, for its record in the sysop's log
// (launcher/launch_log.h): filled in as the run learns it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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
  std::optional<int> doorExit;        // the door's first process's exit code
  std::optional<int> doorKilledBy;    // the signal that killed it
  std::optional<int> endSignal;       // the signal lockdoor got that ended the run
  std::optional<std::string> lockLost;
  bool hungUp = false;                // the caller hung up, and the door was ended
  bool callerGone = false;            // the caller had hung up before the door could start
  bool leftBehind = false;            // processes outlived the door's first one, and were ended
  bool killedAfterGrace = false;      // some of the door's processes needed SIGKILL
  std::optional<int> noticeExit;      // lockbanr's exit code
  std::string notStarted;             // why the door (or the notice) did not start
};

}  // namespace nodeguard::launcher
