#pragma once
// lockdoor's private directories: a directory of a run's own for files that only
// the programs it starts read (a loser's copy of the marker, a drop file written
// in the DORINFO1.DEF layout). Each is made with mkdtemp, mode 0700, as
// lockdoor.XXXXXX in lockdoor's own directory of this user's under $TMPDIR or
// /tmp, nodeguard-lockdoor-UID (made mode 0700 by the first run that needs it, and
// kept), so no other user can put a file there or read one; and only where no
// other user can take it away either: every directory of the path is the user's
// own or root's, and one that others may write to is sticky (as /tmp is), or
// another user could rename the private directory and put one of theirs in its
// place between lockdoor's write and the programs' read. The own directory itself
// must be a directory of this user's that no other user may write to: where
// another user has taken its name (in a /tmp that every user may write to), the
// private directories are made in the temporary directory itself, as safe, only
// a sweep there lists all that it holds.
//
// A directory is live while its run holds a flock(2) lock on the directory
// itself, from the moment it is made until it is removed at the run's end (every
// end, a signal's included: lockdoor takes its signals as events, so its run
// always unwinds). A run killed with SIGKILL, or a crash, leaves the directory
// behind, unlocked: a later run removes such left-overs (SweepStalePrivateDirs),
// listing only lockdoor's own directory, so that what else the temporary directory
// holds costs nothing.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {

// What a private directory is for, which decides where it is made.
enum class PrivateDirUse {
  kFiles,     // only its files are handed on (lockbanr runs in it)
  kArgument,  // its path is lockstamp's and lockbanr's first argument
};

class PrivateDir {
 public:
  // Makes a new private directory under `base`, live from the start; nothing,
  // with the reason in `problem`, when none can be made.
  [[nodiscard]] static std::optional<PrivateDir> Create(const std::string& base,
                                                       std::string& problem);

  PrivateDir(PrivateDir&& other) noexcept = default;
  PrivateDir& operator=(PrivateDir&&) = delete;
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  // Removes the directory with what is in it, then gives up its lock.
  ~PrivateDir();

  // The directory's absolute path.
  const std::string& Path() const { return path_; }
  // The path of the file `name` in it.
  std::string PathOf(std::string_view name) const;

  // Creates the file `name` in it with `bytes`, mode 0600, never through a link
  // and never over a file there; 0, or the errno of the failure.
  [[nodiscard]] int WriteFile(std::string_view name, std::string_view bytes);

  // True while the path of the file `name` still leads to the very file
  // WriteFile made, unchanged in size: checked before a program is given it.
  bool StillHolds(std::string_view name) const;

 private:
  PrivateDir(std::string path, host::UniqueFd directory)
      : path_(std::move(path)), directory_(std::move(directory)) {}

  // A file WriteFile made, held open so that its inode cannot go to another.
  struct Written {
    std::string name;
    host::UniqueFd fd;
    off_t size = 0;
  };

  std::string path_;
  host::UniqueFd directory_;  // open and locked for as long as the directory is live
  std::vector<Written> written_;
};

// Where lockdoor makes its private directories: lockdoor's own directory of this
// user's (made when it is not there yet) in $TMPDIR when that is an absolute path
// to a directory no other user can change (its path resolved), else in /tmp when
// that is one; where another user holds the own directory's name in both, the
// first of them itself; empty when neither is safe. For kArgument, also in /tmp
// when a directory made in $TMPDIR's would not fit lockstamp's and lockbanr's
// first argument (a blank in it, or longer than kMostDropDirLength).
std::string PrivateDirBase(PrivateDirUse use = PrivateDirUse::kFiles);

// The name of lockdoor's own directory of this user's in a temporary directory:
// "nodeguard-lockdoor-" and the user's number.
std::string OwnDirectoryName();

// lockdoor's own directory of this user's in `base` (a directory that SafeDirectory
// took), made mode 0700 when `make` and it is not there: its path, or empty, with
// the reason in `why`, when what has the name is not a directory of this user's
// that no other user may write to (a link, another user's, one open to others),
// or cannot be made. Without `make`, a directory that is not there yet counts as
// one, with nothing in it.
std::string OwnDirectory(const std::string& base, bool make, std::string& why);

// Why $TMPDIR, or lockdoor's own directory in a temporary directory, is passed
// over, when it is, for the sysop: "TMPDIR /x/tmp: /x/tmp is writable by other
// users and not sticky; lockdoor's private directories are made in /tmp" (in
// /tmp's own directory, then).
std::optional<std::string> PrivateBaseNote();

// The real path of the directory `path` when no user but this one and root can
// change it: every directory on it this user's or root's, none writable by others
// (the group included) unless sticky. Empty, with the reason in `why`, otherwise.
std::string SafeDirectory(const std::string& path, std::string& why);

// True for a name that mkdtemp makes of lockdoor's pattern: "lockdoor." and six
// letters or digits.
bool IsPrivateDirName(std::string_view name);

// Removes from `base` the private directories of runs that no longer run, and
// gives their names. Only an entry of lockdoor's pattern that is a directory
// (never a link), of this user, of mode 0700 or less, and that no run holds a
// lock on is taken, with its files; one that holds a directory is left alone.
std::vector<std::string> SweepStalePrivateDirs(const std::string& base);

// The same in every place PrivateDirBase gives for this run's environment (an own
// directory that is not there yet is not made for it).
void SweepStalePrivateDirs();

}  // namespace nodeguard::launcher
