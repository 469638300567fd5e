#pragma once
// A host path walked one component at a time from directory descriptors, as the
// programs open every file they read or write. Nobody can redirect such a walk:
// a symbolic link in any component is followed only when its owner is the
// running user, root, or the owner of the directory that holds it (the kernel's
// rule for shared sticky directories, applied everywhere), and the owner checked
// and the target read are those of one and the same link, opened itself. The
// last component is opened as a regular file only, without ever blocking.

#include <string>
#include <string_view>

#include "platform/base/unique_fd.h"

namespace nodeguard::host {

// How a path is spelled.
enum class PathSyntax {
  kDos,   // "\" and "/" separate; a name not there as spelled takes the DOS entry
  kHost,  // "/" separates; names as spelled
};

// What the last component is opened for.
enum class OpenPurpose { kRead, kCreate };

// Where a walk ended: the directory that holds the last component.
struct WalkedPath {
  int error = 0;        // a DOS error number; 0 when the directory was reached
  UniqueFd directory;   // the directory reached (O_PATH)
  std::string name;     // the last component as an open takes it; empty for none
  std::string shown;    // the host path, as found, for the sysop
  std::string why;      // the failure in the sysop's words
  int links = 0;        // symbolic links followed so far
};

// Walks every directory of `path` and finds the name its last component takes.
WalkedPath WalkToLastComponent(std::string_view path, PathSyntax syntax);

// Opens the last component of a walk that reached its directory: for reading,
// or created (an existing one cut to length zero once it is known to be a
// regular file). A DOS error number; `walked.why` says why on failure.
int OpenLastComponent(WalkedPath& walked, OpenPurpose purpose, UniqueFd& file);

}  // namespace nodeguard::host
