#pragma once
// DOS files on the host file system: DOS paths mapped to host paths, names found
// without regard to ASCII case, host failures turned into DOS error numbers.

#include <string>
#include <string_view>

#include "common/dos_files.h"

namespace nodeguard::host {

class HostFileSystem : public DosFileSystem {
 public:
  int OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) override;
  int Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) override;
};

}  // namespace nodeguard::host
