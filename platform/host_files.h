#pragma once
// DOS files on the host file system: DOS paths mapped to host paths, names found
// without regard to ASCII case, host failures turned into DOS error numbers.
//
// The drop file and the marker live in directories that other local users may
// share, so a path is walked one component at a time from directory descriptors:
// a symbolic link anywhere on it is followed only when its owner is the running
// user, root, or the owner of the directory that holds it, and the last component
// must be a regular file (a directory, a FIFO, a device, a socket is refused with
// 5, access denied). Each check is made on what was opened, so nothing can be
// swapped in between, and no open or read blocks on such a file. Every other file
// the programs read (the terminal's description) is opened by the same rules.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/dos_files.h"
#include "platform/base/dos_entry_memo.h"
#include "platform/base/input_file.h"
#include "platform/base/unique_fd.h"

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

// Reads the file at a host path (separated by "/" only, names as spelled) by
// the rules above, acting on a pending ending signal between its blocks. A file
// of more than `limit` bytes is refused with 5 and its bytes are dropped.
InputFile ReadHostFile(std::string_view hostPath, std::size_t limit);

// A file closed unread, kept open for the next open of its DOS path.
struct KeptHostFile {
  std::string dosPath;
  std::string shown;  // its host path, as found
  UniqueFd fd;
};

// One run's DOS files. Each directory is read at most once for the names of the
// drop file and the marker (DosEntryMemo), and a file that an open for reading
// found and that was closed unread (the drop file's presence test) is kept open
// for the next open of the same path, which then walks no path again.
class HostFileSystem : public DosFileSystem {
 public:
  HostFileSystem();

  int OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) override;
  int Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) override;

  // Called before every block that a file of this file system reads, after a
  // pending ending signal has been acted on: the console's Ctrl-Break check.
  void SetBlockCheck(std::function<void()> check) { blockCheck_ = std::move(check); }

  // The last failure of an open, read, write or close, in the sysop's words:
  // the host path and what went wrong. The files it opened must not outlive it.
  const std::string& LastFailure() const { return lastFailure_; }

 private:
  int Open(std::string_view dosPath, bool create, std::unique_ptr<DosFile>& file);

  std::string lastFailure_;
  std::function<void()> blockCheck_;
  DosEntryMemo memo_;
  KeptHostFile kept_;
};

}  // namespace nodeguard::host
