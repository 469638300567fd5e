#pragma once
// A copy of the door's marker in a private directory of lockdoor's own
// (launcher/private_dir.h). lockbanr runs there, so it reads the marker as it was
// when this node lost the lock, even when the holder leaves and removes the
// door's marker during lockbanr's banner.

#include <optional>
#include <string>
#include <string_view>

#include "launcher/private_dir.h"

namespace nodeguard::launcher {

class PrivateMarker {
 public:
  // Makes the directory and writes NODELOCK.DAT into it; nothing, with the reason in
  // `problem`, when either fails.
  [[nodiscard]] static std::optional<PrivateMarker> Create(std::string_view bytes,
                                                          std::string& problem);

  // The directory, where lockbanr runs; it goes, with the copy, with this object.
  const std::string& Directory() const { return directory_.Path(); }

 private:
  explicit PrivateMarker(PrivateDir directory) : directory_(std::move(directory)) {}

  PrivateDir directory_;
};

}  // namespace nodeguard::launcher
