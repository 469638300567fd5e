/*
 * Finds the compiled terminfo entry for a terminal name and hands its bytes to ParseTerminfo.
 * LookUpLineDrawing walks the list from Directories in order, trying two subdirectories in each,
 * and NotThere decides whether a failed read lets the search go on.
 */
#include "platform/terminfo_lookup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/dos_files.h"
#include "common/split_runs.h"
#include "platform/host_files.h"

namespace nodeguard::host {
namespace {

// The places terminfo entries are kept, in the order curses looks at them.
std::vector<std::string> Directories() {
  std::vector<std::string> directories;
  if (const char* own = std::getenv("TERMINFO")) directories.emplace_back(own);
  if (const char* home = std::getenv("HOME")) directories.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS"))
    for (std::string& part : SplitRuns(list, [](char ch) { return ch == ':'; }))
      directories.push_back(std::move(part));
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
    directories.emplace_back(system);
  return directories;
}

bool NotThere(int dosError) {
  return dosError == dos_error::kFileNotFound || dosError == dos_error::kPathNotFound;
}

}  // namespace

std::optional<LineDrawingSet> LookUpLineDrawing(std::string_view term) {
  // The name becomes the last part of a path, so a slash or a leading dot would let it point
  // outside the terminfo directories. The empty test comes first because front() needs a
  // character.
  if (term.empty() || term.find('/') != std::string_view::npos || term.front() == '.')
    return std::nullopt;
  const std::string name(term);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name.front()));
  for (const std::string& directory : Directories()) {
    // An entry lies under its first letter or that letter's hex code: xterm is tried as x/xterm,
    // then 78/xterm.
    for (const std::string& sub : {std::string(1, name.front()), std::string(hex)}) {
      const InputFile entry = ReadHostFile(directory + "/" + sub + "/" + name, kMaxTerminfoEntry);
      if (NotThere(entry.error)) continue;
      if (entry.error != dos_error::kNone) return std::nullopt;
      return ParseTerminfo(entry.bytes);
    }
  }
  return std::nullopt;
}

}  // namespace nodeguard::host
