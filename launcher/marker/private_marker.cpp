/*
 * Keeps one copy of the marker in a PrivateDir: Create makes the directory, Write fills it, and
 * Intact can be true only after a Write that succeeded.
 */
#include "launcher/marker/private_marker.h"

#include "common/marker_file.h"
#include "launcher/base/messages.h"

namespace nodeguard::launcher {

std::optional<PrivateMarker> PrivateMarker::Create(std::string& problem) {
  std::optional<PrivateDir> directory = PrivateDir::Create(PrivateDirBase(), problem);
  if (!directory) return std::nullopt;
  return PrivateMarker(std::move(*directory));
}

// A second Write fails, since WriteFile creates the file with O_EXCL.
bool PrivateMarker::Write(std::string_view bytes, std::string& problem) {
  if (const int error = directory_.WriteFile(kMarkerFileName, bytes); error != 0) {
    problem = "cannot write " + directory_.PathOf(kMarkerFileName) + ": " + ErrorText(error);
    return false;
  }
  return true;
}

bool PrivateMarker::Intact() const { return directory_.StillHolds(kMarkerFileName); }

}  // namespace nodeguard::launcher
