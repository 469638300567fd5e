#pragma once
// The door's directory watched (inotify) while a node that lost the lock waits
// for the holder's marker. The marker's appearance and every write to it, and the
// lock file's close as the lock is given back (or its removal), wake the waiting
// node at once, so that it shows the notice as soon as the holder's lockstamp has
// written the marker, not at its next try. The holder's record written into the
// lock file or emptied changes nothing the node waits for, and does not make it
// look again. Where inotify is not to be had (its per-user limit reached), or
// where the holder is on another host (NFS tells no host of another's changes),
// the node's own tries still find it.
//
// A node that takes the lock at its first try never makes a watch.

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
  // Ends the watch; the kernel may take a while to close it.
  void Close() { fd_.Reset(); }
  // The entry a wait watches; its fd is -1 when the watch is not active.
  pollfd Entry() const { return pollfd{fd_ ? fd_.Get() : -1, POLLIN, 0}; }

  // Takes in what the watch has seen: `made` gets the name of each entry made
  // or moved into the directory. True when the marker changed, the lock file was
  // closed or removed, or events were lost: the waiting node looks again.
  bool Take(const std::function<void(std::string_view name)>& made);

 private:
  host::UniqueFd fd_;
};

}  // namespace nodeguard::launcher
