#include "platform/host_files.h"

namespace nodeguard::host {

int HostFileSystem::OpenRead(std::string_view, std::unique_ptr<DosFile>&) {
  return dos_error::kFileNotFound;
}
int HostFileSystem::Create(std::string_view, std::unique_ptr<DosFile>&) {
  return dos_error::kAccessDenied;
}

}  // namespace nodeguard::host
