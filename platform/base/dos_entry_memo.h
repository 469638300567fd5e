#pragma once
// What a run found out about the DOS names of a directory, so that it reads each
// directory at most once. The walk reads a directory only when a name is not
// there as spelled; that one read chooses the entry of the name asked for and of
// each name the program looks up again and again (lockbanr's and lockstamp's drop
// file and marker), and the memo keeps those choices, never the listing: a
// directory of any size costs a few names. A choice holds while the directory
// has not changed since the read began (its change time, to the nanosecond),
// and only for the run that owns the memo: a long-running program keeps none.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_names.h"

namespace nodeguard::host {

class DosEntryMemo {
 public:
  // `names`: the names whose entries every read chooses as well.
  explicit DosEntryMemo(std::vector<std::string> names);

  // The entry an open of `name` (spelled as it was asked for) takes in the
  // directory `directory` (its fstat), as a read of it found: the entry, or none
  // when no entry matched. Nothing when no read of the directory as it is now
  // chose for that name.
  std::optional<std::optional<std::string>> Recall(const struct stat& directory,
                                                   std::string_view name) const;

  // The choices one read makes: the name asked for first, then the memo's names.
  std::vector<DosEntryChoice> ChoicesFor(std::string_view name) const;

  // Keeps what a read of `directory` (its fstat before the read) chose.
  void Remember(const struct stat& directory, const std::vector<DosEntryChoice>& choices);

 private:
  struct Choice {
    std::string name;
    std::optional<std::string> entry;
  };
  struct Directory {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    std::vector<Choice> choices;
  };
  const Directory* Find(const struct stat& directory) const;

  std::vector<std::string> names_;
  std::vector<Directory> directories_;
};

}  // namespace nodeguard::host
