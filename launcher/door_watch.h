#pragma once
// The door's directory watched (inotify) while a node that lost the lock waits
// for the holder's marker. The marker's appearance and every write to it, and
// every change of the lock file (the holder's record written, emptied, the file
// closed as the lock is given back), wake the waiting node at once, so that it
// shows the notice as soon as the holder's lockstamp has written the marker, not
// at its next try. Where inotify is not to be had (its per-user limit reached),
// or where the holder is on another host (NFS tells no host of another's
// changes), the node's own tries still find it.

#include <poll.h>

#include <functional>
#include <string_view>

#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {

class DoorWatch {
 public:
  // Watches the current directory (the door's).
  DoorWatch();

  bool Active() const { return static_cast<bool>(fd_); }
  // The entry a wait watches; its fd is -1 when the watch is not active.
  pollfd Entry() const { return pollfd{fd_ ? fd_.Get() : -1, POLLIN, 0}; }

  // Takes in what the watch has seen: `made` gets the name of each entry made
  // or moved into the directory. True when anything concerned the marker or the
  // lock file, or when events were lost: the waiting node looks again.
  bool Take(const std::function<void(std::string_view name)>& made);

 private:
  host::UniqueFd fd_;
};

}  // namespace nodeguard::launcher
