#pragma once
// A copy of the door's marker in a private directory of lockdoor's own
// (launcher/private/private_dir.h). lockbanr runs there, so it reads the marker as it was
// when this node lost the lock, even when the holder leaves and removes the
// door's marker during lockbanr's banner.
//
// The directory is made as soon as the node has lost the lock, while it waits for
// the holder's marker, and the copy is written into it once the marker is there:
// when many nodes lose at once, their directories are not all made in the one
// parent directory in the same moment, just when their callers are to get the
// notice.

#include <optional>
#include <string>
#include <string_view>

#include "launcher/private/private_dir.h"

namespace nodeguard::launcher {

class PrivateMarker {
 public:
  // Makes the directory; nothing, with the reason in `problem`, when it cannot be made.
  [[nodiscard]] static std::optional<PrivateMarker> Create(std::string& problem);

  // Writes NODELOCK.DAT into it, once; false, with the reason in `problem`, when
  // that fails.
  [[nodiscard]] bool Write(std::string_view bytes, std::string& problem);

  // True while the copy is still the one Write made (launcher/private/private_dir.h).
  bool Intact() const;

  // The directory, where lockbanr runs; it goes, with the copy, with this object.
  const std::string& Directory() const { return directory_.Path(); }

 private:
  explicit PrivateMarker(PrivateDir directory) : directory_(std::move(directory)) {}

  PrivateDir directory_;
};

}  // namespace nodeguard::launcher
