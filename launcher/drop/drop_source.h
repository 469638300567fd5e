#pragma once
// The node's drop file found and read: lockdoor's first argument is the node's
// drop directory, or a drop file itself (BBSes pass its path in a variable).
// Which file a directory offers is launcher/drop/drop_choice.h's rule; the formats are
// read by their own parsers.
//
// The BBS writes the drop file, but the directory may be shared with other local
// users: it is read as lockstamp and lockbanr read theirs (platform/base/path_walk.h),
// through no symbolic link, in any component of its path, that the running user,
// root or the owner of the directory holding it did not make; anything but a
// regular file is refused without waiting on it, and at most kMostDropBytes are read.

#include <optional>
#include <string>
#include <vector>

#include "launcher/drop/drop_facts.h"

namespace nodeguard::launcher {

inline constexpr std::size_t kMostDropBytes = 64 * 1024;

struct DropSource {
  std::string dropDir;              // the node's drop directory (the file's, for a file)
  std::string file;                 // the drop file's path
  DropFormat format = DropFormat::kDorinfo;
  bool asIs = false;                // a DORINFO1.DEF the programs open as their own, in place
  std::string bytes;                // the file as the programs are to read it
  std::optional<DropFacts> facts;   // what lockdoor read of it
  std::string unread;               // for a DORINFO file lockdoor could not read: why
  std::vector<std::string> defaulted;  // loose fields and the defaults taken for them
};

struct DropLoad {
  std::optional<DropSource> source;
  std::string problem;  // why there is none: the file looked for, the refused file and line
  bool missing = false; // none is there (not one that is there and refused)
};

// Finds and reads the drop file `drop` (absolute) names for node `node`.
DropLoad LoadDropFile(const std::string& drop, std::optional<long> node);

}  // namespace nodeguard::launcher
