#pragma once
// A copy of the door's marker in a directory of lockdoor's own, made with mkdtemp
// (mode 0700) under $TMPDIR or /tmp. lockbanr runs there, so it reads the marker
// as it was when this node lost the lock, even when the holder leaves and removes
// the door's marker during lockbanr's banner.

#include <optional>
#include <string>
#include <string_view>

namespace nodeguard::launcher {

class PrivateMarker {
 public:
  // Makes the directory and writes NODELOCK.DAT into it; nothing, with the reason in
  // `problem`, when either fails.
  [[nodiscard]] static std::optional<PrivateMarker> Create(std::string_view bytes,
                                                          std::string& problem);

  PrivateMarker(PrivateMarker&& other) noexcept;
  PrivateMarker& operator=(PrivateMarker&&) = delete;
  PrivateMarker(const PrivateMarker&) = delete;
  PrivateMarker& operator=(const PrivateMarker&) = delete;
  // Removes the copy and its directory.
  ~PrivateMarker();

  const std::string& Directory() const { return directory_; }

 private:
  explicit PrivateMarker(std::string directory) : directory_(std::move(directory)) {}
  void Remove();

  std::string directory_;
};

}  // namespace nodeguard::launcher
