#pragma once
// Everything a node's lockdoor run needs to know, settled before the lock is tried.

#include <string>
#include <vector>

namespace nodeguard::launcher {

struct DoorPlan {
  std::string dropDir;            // absolute, so that it names the same from any directory
  std::string doorName;           // for lockbanr's notice
  std::vector<std::string> door;  // the door and its arguments, run in the door's directory
  std::string lockstamp;          // the commands that run the two programs
  std::string lockbanr;
};

}  // namespace nodeguard::launcher
