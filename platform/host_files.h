#pragma once
// DOS files on the host file system: DOS paths mapped to host paths, names found
// without regard to ASCII case, host failures turned into DOS error numbers.
//
// The drop file and the marker live in directories that other local users may
// share, so the last component of a path is opened with care: a symbolic link
// there is followed only when the running user or root owns the link, and
// anything that is not a regular file (a directory, a FIFO, a device, a socket)
// is refused with 5, access denied. The checks are made on what was opened, so
// nothing can be swapped in between, and no open or read blocks on such a file.

#include <string>
#include <string_view>

#include "common/dos_files.h"

namespace nodeguard::host {

// A DOS path as the host names it.
struct HostPath {
  std::string path;
  bool directoryMissing = false;  // a directory of the path was not found
};

// Maps a DOS path to a host path: "\" and "/" both separate directories, repeated
// separators act as one, and a component that does not exist as spelled takes the
// first entry of its directory, in sorted order, that matches it without case.
HostPath MapDosPath(std::string_view dosPath);

class HostFileSystem : public DosFileSystem {
 public:
  int OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) override;
  int Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) override;

  // The last failure of an open, read, write or close, in the sysop's words:
  // the host path and what went wrong. The files it opened must not outlive it.
  const std::string& LastFailure() const { return lastFailure_; }

 private:
  int Open(std::string_view dosPath, bool create, std::unique_ptr<DosFile>& file);

  std::string lastFailure_;
};

}  // namespace nodeguard::host
