#pragma once
// The marker in the door's directory: looked for, read and removed the way
// lockstamp and lockbanr name it, whatever the case of its name. Other local users
// may share the directory, so a marker is never read through a symbolic link, and
// one that is not a regular file (a FIFO, a device) is refused without waiting on it.

#include <string>

namespace nodeguard::launcher {

enum class MarkerState {
  kAbsent,   // no entry of that name
  kRefused,  // an entry that is not a regular file, or cannot be read
  kRead,     // bytes holds its contents
};

struct MarkerSnapshot {
  MarkerState state = MarkerState::kAbsent;
  std::string name;     // the entry's name as spelled
  std::string bytes;    // at most the first 64 KiB
  std::string problem;  // for kRefused: why, in words
};

// The marker in directory `dirFd` (AT_FDCWD for the current one) as it is now.
MarkerSnapshot TakeMarkerSnapshot(int dirFd);

// True when lockstamp has written a marker there: a regular file of that name.
bool MarkerPresent(int dirFd);

// Removes every entry named NODELOCK.DAT without case that is not a directory.
void RemoveMarkers(int dirFd);

}  // namespace nodeguard::launcher
