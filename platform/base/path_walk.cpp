#include "platform/base/path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/dos_files.h"
#include "common/dos_names.h"
#include "common/split_runs.h"
#include "platform/base/directory_listing.h"
#include "platform/base/dos_error.h"
#include "platform/base/system_calls.h"

namespace nodeguard::host {
namespace {

// Symbolic links followed in resolving one path, in all its components together,
// before the open gives up (error 3, as the kernel's ELOOP).
constexpr int kMaxLinks = 8;
// A leased file is tried again this often, for at most the kernel's default
// lease-break time and a little more.
constexpr int kLeaseRetryMs = 20;
constexpr int kLeaseBreakSeconds = 50;

bool IsDosSeparator(char ch) { return ch == '\\' || ch == '/'; }
bool IsHostSeparator(char ch) { return ch == '/'; }
bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

std::string Join(const std::string& base, std::string_view name) {
  std::string joined = base;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// A failed step in the sysop's words, kept with its DOS error number.
int Fail(int dosError, std::string text, std::string& why) {
  why = std::move(text);
  return dosError;
}

int FailWithErrno(int error, WalkedPath& walked, FailedAt where = FailedAt::kFile) {
  walked.hostError = error;
  return Fail(DosErrorFromErrno(error, where), std::strerror(error), walked.why);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string NotARegularFile(mode_t mode) { return KindOf(mode) + std::string(", not a regular file"); }

// Opens `name` in the directory itself, never what a link there names.
int OpenEntry(const WalkedPath& walked, int directoryFd, const char* name, int flags) {
  return RetryAfterSignal(walked.rule, [&] {
    return Sys().OpenAt(directoryFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | flags, 0);
  });
}

int OpenBase(bool absolute, WalkedPath& walked) {
  const int fd = OpenEntry(walked, AT_FDCWD, absolute ? "/" : ".", O_DIRECTORY);
  if (fd < 0) return FailWithErrno(errno, walked, FailedAt::kDirectory);
  walked.directory.Reset(fd);
  return dos_error::kNone;
}

// The entry of the directory that an open of the DOS name takes: the name as
// spelled when it is there, else the first that matches it without case.
std::string DosEntryName(const WalkedPath& walked, const std::string& name) {
  if (IsDotName(name)) return name;
  const int directoryFd = walked.directory.Get();
  struct stat info {};
  if (Sys().FstatAt(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
    return name;
  // The directory as it is before the read: a change that comes during it makes
  // what the read found out of date for the next lookup.
  struct stat directory {};
  const bool known = walked.memo && Sys().Fstat(directoryFd, &directory) == 0;
  if (known)
    if (const auto recalled = walked.memo->Recall(directory, name)) return recalled->value_or(name);
  std::vector<DosEntryChoice> choices{DosEntryChoice(name)};
  if (walked.memo) choices = walked.memo->ChoicesFor(name);
  const bool read = VisitDirectory(directoryFd, ".", walked.rule, [&choices](const char* entry) {
    for (DosEntryChoice& choice : choices) choice.Offer(entry);
  });
  if (known && read) walked.memo->Remember(directory, choices);
  return choices.front().Chosen().value_or(name);
}

// One more link followed, or a step taken again after a swap; false past the limit.
bool CountLink(WalkedPath& walked) { return ++walked.links <= kMaxLinks; }

// The link's target, when the link may be followed: its owner is the running
// user, root, or the owner of the directory that holds it (walked.directory).
int ReadTrustedLink(WalkedPath& walked, const UniqueFd& link, const struct stat& info,
                    const std::string& what, std::string& target) {
  if (!CountLink(walked)) return FailWithErrno(ELOOP, walked);
  struct stat holder {};
  if (Sys().Fstat(walked.directory.Get(), &holder) != 0) return FailWithErrno(errno, walked);
  if (info.st_uid != 0 && info.st_uid != ::geteuid() && info.st_uid != holder.st_uid)
    return Fail(dos_error::kAccessDenied,
                what + "a symbolic link owned by another user (uid " +
                    std::to_string(info.st_uid) + "), not followed",
                walked.why);
  char buffer[4096];
  const ssize_t length = Sys().ReadLinkAt(link.Get(), "", buffer, sizeof buffer);
  if (length < 0) return FailWithErrno(errno, walked);
  if (length == 0 || static_cast<std::size_t>(length) == sizeof buffer)
    return FailWithErrno(ENAMETOOLONG, walked);
  target.assign(buffer, static_cast<std::size_t>(length));
  return dos_error::kNone;
}

int EnterDirectory(WalkedPath& walked, const std::string& name);

// Walks the directories of a link's target from the directory that holds the
// link (or from the root), names as spelled; its last component is left in
// `last`, empty when the target ends in a separator.
int EnterTarget(WalkedPath& walked, const std::string& target, std::string& last) {
  if (target.front() == '/')
    if (const int error = OpenBase(true, walked)) return error;
  std::vector<std::string> parts = SplitRuns(target, IsHostSeparator);
  last.clear();
  if (!parts.empty() && target.back() != '/') {
    last = std::move(parts.back());
    parts.pop_back();
  }
  for (const std::string& part : parts)
    if (const int error = EnterDirectory(walked, part)) return error;
  return dos_error::kNone;
}

// Goes from the directory reached into its entry `name`, a directory or a link
// to one that may be followed.
int EnterDirectory(WalkedPath& walked, const std::string& name) {
  const int fd = OpenEntry(walked, walked.directory.Get(), name.c_str(), 0);
  if (fd < 0) return FailWithErrno(errno, walked, FailedAt::kDirectory);
  UniqueFd entry(fd);
  struct stat info {};
  if (Sys().FstatAt(entry.Get(), "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
    return FailWithErrno(errno, walked, FailedAt::kDirectory);
  if (S_ISDIR(info.st_mode)) {
    walked.directory = std::move(entry);
    return dos_error::kNone;
  }
  if (!S_ISLNK(info.st_mode)) return FailWithErrno(ENOTDIR, walked, FailedAt::kDirectory);
  std::string target, last;
  if (const int error = ReadTrustedLink(walked, entry, info, name + " is ", target)) return error;
  if (const int error = EnterTarget(walked, target, last)) return error;
  return last.empty() ? dos_error::kNone : EnterDirectory(walked, last);
}

// What an open of the last component asks of the host.
int OpenFlags(OpenPurpose purpose) {
  // O_NONBLOCK: a FIFO must not hold the open until a writer or a reader comes.
  // O_NOCTTY: a terminal planted there never becomes our controlling terminal.
  // No O_TRUNC: the marker is cut only once it is known to be a regular file.
  const int common = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  return purpose == OpenPurpose::kRead ? O_RDONLY | common : O_WRONLY | O_CREAT | common;
}

// True when the entry is there and is neither a regular file nor a link: it is
// refused without being opened, since opening a device may already act on it.
bool PlainlyNotAFile(int directoryFd, const std::string& name, std::string& why) {
  struct stat info {};
  if (Sys().FstatAt(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
    return false;
  why = NotARegularFile(info.st_mode);
  return true;
}

// Opens without blocking. A regular file that another process holds a lease on
// (an NFS server's delegation, a Samba oplock) answers EWOULDBLOCK until the
// kernel has broken the lease, which takes at most its lease-break time: the open
// is tried again meanwhile, and a signal ends the wait as any other.
int OpenWithoutBlocking(const WalkedPath& walked, const std::string& name, OpenPurpose purpose) {
  using Steady = std::chrono::steady_clock;
  const auto giveUp = Steady::now() + std::chrono::seconds(kLeaseBreakSeconds);
  for (;;) {
    const int fd = RetryAfterSignal(walked.rule, [&] {
      return Sys().OpenAt(walked.directory.Get(), name.c_str(), OpenFlags(purpose), 0666);
    });
    if (fd >= 0 || (errno != EWOULDBLOCK && errno != EAGAIN) || Steady::now() >= giveUp) return fd;
    // The program's rule looks at the signals between two tries, and may end it.
    const int leased = errno;
    RetryAfterSignal(walked.rule, [] { return Sys().Poll(nullptr, 0, kLeaseRetryMs); });
    if (!walked.rule()) {
      errno = leased;
      return fd;
    }
  }
}

int OpenFile(WalkedPath& walked, const std::string& name, OpenPurpose purpose, UniqueFd& file);

// The last component is a symbolic link: it is followed by the rule, and what
// it names is opened in its turn.
int FollowLastLink(WalkedPath& walked, const std::string& name, OpenPurpose purpose,
                   UniqueFd& file) {
  const int fd = OpenEntry(walked, walked.directory.Get(), name.c_str(), 0);
  if (fd < 0) return FailWithErrno(errno, walked);
  const UniqueFd link(fd);
  struct stat info {};
  if (Sys().FstatAt(link.Get(), "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
    return FailWithErrno(errno, walked);
  // Replaced by something else since the first open: look at it again.
  if (!S_ISLNK(info.st_mode)) {
    if (!CountLink(walked)) return FailWithErrno(ELOOP, walked);
    return OpenFile(walked, name, purpose, file);
  }
  std::string target, last;
  if (const int error = ReadTrustedLink(walked, link, info, "", target)) return error;
  if (const int error = EnterTarget(walked, target, last)) return error;
  if (last.empty()) return Fail(dos_error::kAccessDenied, "a link to a directory", walked.why);
  return OpenFile(walked, last, purpose, file);
}

int OpenFile(WalkedPath& walked, const std::string& name, OpenPurpose purpose, UniqueFd& file) {
  const int directoryFd = walked.directory.Get();
  if (PlainlyNotAFile(directoryFd, name, walked.why)) return dos_error::kAccessDenied;
  const int fd = OpenWithoutBlocking(walked, name, purpose);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return FollowLastLink(walked, name, purpose, file);
    // Something swapped in since the look before (a FIFO with no reader, a
    // socket) is refused like a directory.
    if (PlainlyNotAFile(directoryFd, name, walked.why)) return dos_error::kAccessDenied;
    return FailWithErrno(error, walked);
  }
  UniqueFd opened(fd);
  struct stat info {};
  if (Sys().Fstat(opened.Get(), &info) != 0) return FailWithErrno(errno, walked);
  if (!S_ISREG(info.st_mode))
    return Fail(dos_error::kAccessDenied, NotARegularFile(info.st_mode), walked.why);
  // An empty file (the marker as lockdoor makes it) is not cut: there is
  // nothing to cut. A file to be written over is cut by its writer, after its
  // last byte.
  const auto cut = [&] { return Sys().Ftruncate(opened.Get(), 0); };
  if (purpose == OpenPurpose::kCreate && info.st_size != 0 &&
      RetryAfterSignal(walked.rule, cut) != 0)
    return FailWithErrno(errno, walked);
  walked.openedSize = purpose == OpenPurpose::kCreate ? 0 : info.st_size;
  file = std::move(opened);
  return dos_error::kNone;
}

}  // namespace

WalkedPath WalkToLastComponent(std::string_view path, PathSyntax syntax, SignalRule rule,
                               DosEntryMemo* memo) {
  WalkedPath walked;
  walked.rule = rule;
  walked.syntax = syntax;
  walked.memo = memo;
  const auto isSeparator = syntax == PathSyntax::kDos ? IsDosSeparator : IsHostSeparator;
  const bool absolute = !path.empty() && isSeparator(path.front());
  if (absolute) walked.shown.push_back('/');  // not = "/": GCC 12 -O3 -Wrestrict false alarm
  if (path.empty()) {
    walked.error = FailWithErrno(ENOENT, walked);
    return walked;
  }
  const std::vector<std::string> parts = SplitRuns(path, isSeparator);
  if (const int error = OpenBase(absolute, walked)) {
    walked.error = error;
    walked.shown = std::string(path);
    return walked;
  }
  const auto found = [&](const std::string& part) {
    return syntax == PathSyntax::kDos ? DosEntryName(walked, part) : part;
  };
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name = found(parts[i]);
    walked.shown = Join(walked.shown, name);
    if (const int error = EnterDirectory(walked, name)) {
      walked.error = error;
      // The rest of the path as it was spelled, for the sysop.
      for (std::size_t rest = i + 1; rest < parts.size(); ++rest)
        walked.shown = Join(walked.shown, parts[rest]);
      return walked;
    }
  }
  if (!parts.empty()) {
    walked.name = found(parts.back());
    walked.shown = Join(walked.shown, walked.name);
  }
  return walked;
}

bool LastComponentIsDirectory(const WalkedPath& walked) {
  struct stat info {};
  return walked.error == dos_error::kNone &&
         (walked.name.empty() ||
          (Sys().FstatAt(walked.directory.Get(), walked.name.c_str(), &info, 0) == 0 &&
           S_ISDIR(info.st_mode)));
}

int EnterLastComponent(WalkedPath& walked) {
  if (walked.error != dos_error::kNone) return walked.error;
  if (walked.name.empty()) return dos_error::kNone;
  walked.error = EnterDirectory(walked, walked.name);
  if (walked.error == dos_error::kNone) walked.name.clear();
  return walked.error;
}

WalkedPath WalkToDirectory(std::string_view path, PathSyntax syntax, SignalRule rule) {
  WalkedPath walked = WalkToLastComponent(path, syntax, rule);
  EnterLastComponent(walked);
  return walked;
}

void TakeDosEntry(WalkedPath& walked, std::string_view name) {
  if (walked.error != dos_error::kNone) return;
  TakeEntry(walked, DosEntryName(walked, std::string(name)));
}

void TakeEntry(WalkedPath& walked, std::string name) {
  walked.shown = Join(walked.shown, name);
  walked.name = std::move(name);
}

int OpenLastComponent(WalkedPath& walked, OpenPurpose purpose, UniqueFd& file) {
  if (walked.error != dos_error::kNone) return walked.error;
  if (walked.name.empty()) return Fail(dos_error::kAccessDenied, "a directory", walked.why);
  return OpenFile(walked, walked.name, purpose, file);
}

}  // namespace nodeguard::host
