#include "launcher/private_marker.h"

#include "common/marker_file.h"
#include "launcher/messages.h"

namespace nodeguard::launcher {

std::optional<PrivateMarker> PrivateMarker::Create(std::string_view bytes, std::string& problem) {
  auto directory = PrivateDirectory::Create(problem);
  if (!directory) return std::nullopt;
  if (const int error = directory->WriteFile(kMarkerFileName, bytes); error != 0) {
    problem = "cannot write " + directory->Path() + "/" + std::string(kMarkerFileName) + ": " +
              ErrorText(error);
    return std::nullopt;
  }
  return PrivateMarker(std::move(*directory));
}

}  // namespace nodeguard::launcher
