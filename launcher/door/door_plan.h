#pragma once
// Everything a node's lockdoor run needs to know, settled before the lock is tried.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/lock/lock_fence.h"
#include "launcher/private/private_dir.h"

namespace nodeguard::launcher {

struct DoorPlan {
  std::string dropDir;            // the programs': absolute, so that it names the same from anywhere
  std::string nodeDropDir;        // the node's own, as the BBS named it, for the record
  std::optional<long> node;       // the node's number, where it is known
  std::string doorName;           // for lockbanr's notice
  std::vector<std::string> door;  // the door and its arguments, run in the door's directory
  // The directory lockdoor was started in, for a relative LOCKSTAMP or LOCKBANR:
  // each program is looked for by the run that starts it (CompanionFor).
  std::string startDir;
  // lockdoor's copy of the drop file, when the programs read one; checked before
  // each is given it.
  const PrivateDir* dropCopy = nullptr;
  // The door's lock is an NFSv4 server's: how it is fenced.
  std::optional<LockFence> fence;
};

// The command that runs lockstamp or lockbanr (`name`), as companion_programs.h
// finds it: looked for only by the run that starts it, a holder's lockstamp, a
// loser's lockbanr.
std::string CompanionFor(const DoorPlan& plan, std::string_view name);

// Why the programs cannot be given the plan's copy of the drop file, if they
// cannot: another has taken its place since lockdoor wrote it.
std::optional<std::string> DropCopyChanged(const DoorPlan& plan);

}  // namespace nodeguard::launcher
