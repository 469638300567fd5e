#include "launcher/private/private_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "common/command_line.h"
#include "common/drop_file.h"
#include "launcher/base/messages.h"
#include "platform/base/directory_listing.h"
#include "platform/base/read_write_all.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

using host::RetryAtOnce;
using host::Sys;
using host::UniqueFd;

constexpr std::string_view kPrefix = "lockdoor.";
constexpr std::size_t kRandomLetters = 6;  // mkdtemp's XXXXXX
constexpr std::string_view kSystemBase = "/tmp";
// lockdoor's own directory in a temporary directory, one for each user: the name
// and the user's number.
constexpr std::string_view kOwnPrefix = "nodeguard-lockdoor-";

// A new directory may be taken from under its maker by a sweep that looked at it
// before its lock was taken; the maker then makes another.
constexpr int kCreateTries = 3;

UniqueFd OpenDirectory(int at, const char* path) {
  // O_NOFOLLOW: a link planted under the name is never followed.
  return UniqueFd(host::RetryAfterSignal(RetryAtOnce, [&] {
    return Sys().OpenAt(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  }));
}

bool TakeLock(int fd) {
  return host::RetryAfterSignal(RetryAtOnce, [fd] { return Sys().Flock(fd, LOCK_EX | LOCK_NB); }) ==
         0;
}

// True when `fd`, just locked, is still the directory at `path`: a sweep may have
// removed it, or its name may name another one now.
bool StillThere(int fd, const char* path) {
  struct stat opened {}, named {};
  return Sys().Fstat(fd, &opened) == 0 && opened.st_nlink > 0 &&
         Sys().FstatAt(AT_FDCWD, path, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The entries of a directory, "." and ".." left out; none when it cannot be
// read or holds a directory, which lockdoor never makes in one of its own.
std::optional<std::vector<std::string>> FilesIn(int directoryFd) {
  auto names = host::ListDirectory(directoryFd, ".", RetryAtOnce);
  if (!names) return std::nullopt;
  std::erase_if(*names, [](const std::string& name) { return name == "." || name == ".."; });
  for (const std::string& name : *names) {
    struct stat info {};
    if (Sys().FstatAt(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode))
      return std::nullopt;
  }
  return names;
}

// Removes the directory `name` of `parentFd`, open as `directoryFd`, with its
// files (a link goes as a link); nothing when it holds a directory. True when it is gone.
bool RemoveDirectory(int parentFd, const char* name, int directoryFd) {
  const auto files = FilesIn(directoryFd);
  if (!files) return false;
  for (const std::string& file : *files) Sys().UnlinkAt(directoryFd, file.c_str(), 0);
  return Sys().UnlinkAt(parentFd, name, AT_REMOVEDIR) == 0;
}

// True when a directory made under `base` can be the programs' first argument:
// no blank or control byte, and room for the DOS name after it.
bool FitsArgument(std::string_view base) {
  return base.size() + 1 + kPrefix.size() + kRandomLetters <= kMostDropDirLength &&
         !HoldsArgumentSeparator(base);
}

// True for a directory a sweep may take: this user's, and no one else's to enter.
bool SweepMayTake(int fd) {
  struct stat info {};
  return Sys().Fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

std::optional<PrivateDir> PrivateDir::Create(const std::string& base, std::string& problem) {
  if (base.empty()) {
    problem = "no directory for lockdoor's private files that other users cannot change "
              "(TMPDIR and /tmp are not)";
    return std::nullopt;
  }
  const std::string pattern = base + "/" + std::string(kPrefix) + "XXXXXX";
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    std::string path = pattern;
    if (!Sys().MkdTemp(path.data())) {
      problem = "cannot make a directory like " + pattern + ": " + ErrorText(errno);
      return std::nullopt;
    }
    UniqueFd directory = OpenDirectory(AT_FDCWD, path.c_str());
    if (!directory && errno != ENOENT) {
      problem = "cannot open " + path + ": " + ErrorText(errno);
      Sys().UnlinkAt(AT_FDCWD, path.c_str(), AT_REMOVEDIR);
      return std::nullopt;
    }
    if (!directory) continue;  // gone already: a sweep took it
    if (!TakeLock(directory.Get())) {
      // A sweep holds it; it is empty, and this run's own.
      Sys().UnlinkAt(AT_FDCWD, path.c_str(), AT_REMOVEDIR);
      continue;
    }
    if (!StillThere(directory.Get(), path.c_str())) continue;
    return PrivateDir(std::move(path), std::move(directory));
  }
  problem = "cannot make a directory like " + pattern + " that stays: another run removes them";
  return std::nullopt;
}

PrivateDir::~PrivateDir() {
  if (!directory_) return;  // moved from
  written_.clear();
  // Whatever another has put in its place stays.
  if (!StillThere(directory_.Get(), path_.c_str())) {
    Say(path_ + " is no longer lockdoor's own directory; left as it is");
    return;
  }
  if (!RemoveDirectory(AT_FDCWD, path_.c_str(), directory_.Get())) {
    Say("cannot remove " + path_ + ": " + ErrorText(errno));
  }
}

std::string PrivateDir::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

int PrivateDir::WriteFile(std::string_view name, std::string_view bytes) {
  const std::string file(name);
  UniqueFd fd(host::RetryAfterSignal(RetryAtOnce, [&] {
    return Sys().OpenAt(directory_.Get(), file.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (!fd) return errno;
  const int error = host::WriteAll(fd.Get(), bytes, RetryAtOnce).Errno();
  if (error != 0) return error;
  written_.push_back(Written{file, std::move(fd), static_cast<off_t>(bytes.size())});
  return 0;
}

bool PrivateDir::StillHolds(std::string_view name) const {
  const auto found = std::find_if(written_.begin(), written_.end(),
                                  [name](const Written& file) { return file.name == name; });
  if (found == written_.end() || !StillThere(directory_.Get(), path_.c_str())) return false;
  struct stat held {}, named {};
  return Sys().Fstat(found->fd.Get(), &held) == 0 &&
         Sys().FstatAt(directory_.Get(), found->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
         held.st_size == found->size;
}

std::string SafeDirectory(const std::string& path, std::string& why) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    why = path + ": " + ErrorText(errno);
    return {};
  }
  const std::string real(resolved);
  std::free(resolved);
  // Each directory from the root down, the last one included.
  for (std::size_t end = 0; end != std::string::npos;) {
    end = real.find('/', end + 1);
    const std::string prefix = real.substr(0, end == std::string::npos ? real.size() : end);
    const std::string shown = prefix.empty() ? "/" : prefix;
    struct stat info {};
    if (Sys().FstatAt(AT_FDCWD, shown.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      why = shown + ": " + ErrorText(errno);
      return {};
    }
    if (!S_ISDIR(info.st_mode)) {
      why = shown + " is not a directory";
      return {};
    }
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
      why = shown + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
      return {};
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
      why = shown + " is writable by other users and not sticky";
      return {};
    }
  }
  return real;
}

std::string OwnDirectoryName() { return std::string(kOwnPrefix) + std::to_string(::geteuid()); }

std::string OwnDirectory(const std::string& base, bool make, std::string& why) {
  const std::string path = base + "/" + OwnDirectoryName();
  // Made 0700 (the umask may only narrow it); one that is there already is looked at
  // as one that another may have put there.
  if (make && Sys().MkdirAt(AT_FDCWD, path.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot make " + path + ": " + ErrorText(errno);
    return {};
  }
  struct stat info {};
  if (Sys().FstatAt(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // Not made yet: nothing is in it, and it is made where a private directory is.
    if (!make && errno == ENOENT) return path;
    why = path + ": " + ErrorText(errno);
    return {};
  }
  if (S_ISLNK(info.st_mode)) {
    why = path + " is a symbolic link";
  } else if (!S_ISDIR(info.st_mode)) {
    why = path + " is not a directory";
  } else if (info.st_uid != ::geteuid()) {
    why = path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = path + " is writable by other users";
  } else {
    return path;
  }
  return {};
}

namespace {

struct Base {
  std::string path;                       // empty: no safe place
  std::string shown;                      // the temporary directory it is in, for the note
  std::optional<std::string> passedOver;  // why $TMPDIR or an own directory was not taken
};

void Note(Base& base, const std::string& why) {
  base.passedOver = base.passedOver ? *base.passedOver + "; " + why : why;
}

Base ChooseBase(PrivateDirUse use, bool make) {
  Base base;
  const auto fits = [use](const std::string& path) {
    return use == PrivateDirUse::kFiles || FitsArgument(path);
  };
  std::vector<std::string> places;  // the safe temporary directories looked at
  // lockdoor's own directory in `place`, where it is this user's alone and fits:
  // a sweep then lists nothing but lockdoor's own directories.
  const auto takeOwn = [&](const std::string& place) {
    if (std::find(places.begin(), places.end(), place) != places.end()) return false;
    places.push_back(place);
    // One too long for the programs' argument is neither made nor looked at.
    if (!fits(place + "/" + OwnDirectoryName())) return false;
    std::string refused;
    std::string own = OwnDirectory(place, make, refused);
    if (own.empty()) {
      Note(base, refused);
      return false;
    }
    base.path = std::move(own);
    base.shown = place;
    return true;
  };
  const char* tmpdir = std::getenv("TMPDIR");
  bool tmpdirSafe = false;
  if (tmpdir && tmpdir[0] == '/') {
    std::string why;
    const std::string safe = SafeDirectory(tmpdir, why);
    if (safe.empty()) {
      Note(base, "TMPDIR " + std::string(tmpdir) + ": " + why);
    } else {
      tmpdirSafe = true;
      if (takeOwn(safe)) return base;
    }
  }
  std::string why;
  const std::string system = SafeDirectory(std::string(kSystemBase), why);
  if (system.empty()) {
    Note(base, tmpdirSafe || base.passedOver ? why : "TMPDIR is not set; " + why);
  } else {
    const bool ownFits = fits(system + "/" + OwnDirectoryName());
    if (takeOwn(system)) return base;
    // /tmp itself may be long only where it is a link to somewhere deep.
    if (!ownFits && takeOwn(std::string(kSystemBase))) return base;
  }
  // Where another user holds lockdoor's own name (or it cannot be made), the
  // temporary directory itself, as safe as ever: only the sweep costs more there.
  for (const std::string& place : places) {
    if (fits(place)) {
      base.path = place;
      base.shown = place;
      return base;
    }
  }
  return base;
}

}  // namespace

std::string PrivateDirBase(PrivateDirUse use) { return ChooseBase(use, true).path; }

std::optional<std::string> PrivateBaseNote() {
  const Base base = ChooseBase(PrivateDirUse::kFiles, false);
  if (!base.passedOver) return std::nullopt;
  if (base.path.empty())
    return *base.passedOver + ": no directory is left that other users cannot change, so "
                              "lockdoor cannot make its private directories";
  return *base.passedOver + "; lockdoor's private directories are made in " + base.shown;
}

bool IsPrivateDirName(std::string_view name) {
  if (!name.starts_with(kPrefix) || name.size() != kPrefix.size() + kRandomLetters) return false;
  for (const char ch : name.substr(kPrefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

std::vector<std::string> SweepStalePrivateDirs(const std::string& base) {
  std::vector<std::string> removed;
  const UniqueFd baseFd(host::RetryAfterSignal(RetryAtOnce, [&] {
    return Sys().OpenAt(AT_FDCWD, base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  }));
  if (!baseFd) return removed;
  const auto names = host::ListDirectory(baseFd.Get(), ".", RetryAtOnce);
  if (!names) return removed;
  for (const std::string& name : *names) {
    if (!IsPrivateDirName(name)) continue;
    const UniqueFd directory = OpenDirectory(baseFd.Get(), name.c_str());
    // Locked: its run is live. Not ours, or open to others: not lockdoor's.
    if (!directory || !SweepMayTake(directory.Get()) || !TakeLock(directory.Get())) continue;
    // Held locked, so no run makes it live again meanwhile; its maker, when it
    // has not locked it yet, finds that out and makes another.
    if (RemoveDirectory(baseFd.Get(), name.c_str(), directory.Get())) removed.push_back(name);
  }
  return removed;
}

void SweepStalePrivateDirs() {
  const std::string files = ChooseBase(PrivateDirUse::kFiles, false).path;
  SweepStalePrivateDirs(files);
  if (const std::string argument = ChooseBase(PrivateDirUse::kArgument, false).path;
      argument != files)
    SweepStalePrivateDirs(argument);
}

}  // namespace nodeguard::launcher
