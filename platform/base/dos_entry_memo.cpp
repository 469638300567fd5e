/*
 * Remembers which directory entry each DOS name led to. A caller asks Recall first; on a miss it
 * reads the directory with the choices from ChoicesFor and hands them to Remember.
 */
#include "platform/base/dos_entry_memo.h"

#include <utility>

namespace nodeguard::host {
namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

DosEntryMemo::DosEntryMemo(std::vector<std::string> names) : names_(std::move(names)) {}

// Device and inode identify the directory, the change time its state; a directory altered since
// the read therefore counts as unknown.
const DosEntryMemo::Directory* DosEntryMemo::Find(const struct stat& directory) const {
  for (const Directory& known : directories_)
    if (known.device == directory.st_dev && known.inode == directory.st_ino &&
        SameTime(known.changed, directory.st_ctim))
      return &known;
  return nullptr;
}

// The outer optional empty means not known, so a read is needed; the inner one empty means a read
// found no match.
std::optional<std::optional<std::string>> DosEntryMemo::Recall(const struct stat& directory,
                                                               std::string_view name) const {
  if (const Directory* known = Find(directory))
    for (const Choice& choice : known->choices)
      if (choice.name == name) return choice.entry;
  return std::nullopt;
}

// Skips the asked name among the fixed ones, so it is not chosen twice.
std::vector<DosEntryChoice> DosEntryMemo::ChoicesFor(std::string_view name) const {
  std::vector<DosEntryChoice> choices{DosEntryChoice(name)};
  for (const std::string& other : names_)
    if (other != name) choices.emplace_back(other);
  return choices;
}

void DosEntryMemo::Remember(const struct stat& directory,
                            const std::vector<DosEntryChoice>& choices) {
  Directory read{directory.st_dev, directory.st_ino, directory.st_ctim, {}};
  for (const DosEntryChoice& choice : choices) read.choices.push_back({choice.Name(), choice.Chosen()});
  // What an earlier read of the same directory found is out of date now.
  std::erase_if(directories_, [&](const Directory& known) {
    // The change time is left out here, so the outdated record goes too.
    return known.device == read.device && known.inode == read.inode;
  });
  directories_.push_back(std::move(read));
}

}  // namespace nodeguard::host
