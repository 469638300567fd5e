/*
 * Makes the private directory and puts the marker's bytes in it, handing both on as one object.
 */
#include "launcher/private_marker.h"

#include "common/marker_file.h"
#include "launcher/messages.h"

namespace nodeguard::launcher {

std::optional<PrivateMarker> PrivateMarker::Create(std::string_view bytes, std::string& problem) {
  std::optional<PrivateDir> directory = PrivateDir::Create(PrivateDirBase(), problem);
  if (!directory) return std::nullopt;
  if (const int error = directory->WriteFile(kMarkerFileName, bytes); error != 0) {
    problem = "cannot write " + directory->PathOf(kMarkerFileName) + ": " + ErrorText(error);
    // Leaving here destroys `directory`, which removes it, so a failed write leaves nothing
    // behind.
    return std::nullopt;
  }
  return PrivateMarker(std::move(*directory));
}

}  // namespace nodeguard::launcher
