#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "common/dos_names.h"
#include "common/split_runs.h"
#include "platform/base/directory_listing.h"
#include "platform/base/read_write_all.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"
#include "platform/dos_error.h"
#include "platform/host_wait.h"

namespace nodeguard::host {
namespace {

// Links followed one after another before the open gives up, as the kernel's own limit.
constexpr int kMaxLinks = 8;
// A leased file is tried again this often, for at most the kernel's default
// lease-break time and a little more.
constexpr int kLeaseRetryMs = 20;
constexpr int kLeaseBreakSeconds = 50;

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

std::string Join(const std::string& base, const std::string& name) {
  std::string joined = base;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

bool EntryExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that an open of `name` takes, when `name` as spelled
// is not there.
std::optional<std::string> FindWithoutCase(const std::string& directory, const std::string& name) {
  const auto entries =
      ListDirectory(AT_FDCWD, directory.empty() ? "." : directory.c_str(), ActOnInterruption);
  if (!entries) return std::nullopt;
  return ChooseDosEntry(name, *entries);
}

// A path split at its last separator: the directory ("." when none) and the name.
struct Split {
  std::string directory;
  std::string name;
};

Split SplitLast(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// What an open of the last component is for.
enum class Purpose { kRead, kCreate };

int OpenFlags(Purpose purpose) {
  // O_NONBLOCK: a FIFO must not hold the open until a writer or a reader comes.
  // O_NOCTTY: a terminal planted there never becomes our controlling terminal.
  // No O_TRUNC: the marker is cut only once it is known to be a regular file.
  const int common = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  return purpose == Purpose::kRead ? O_RDONLY | common : O_WRONLY | O_CREAT | common;
}

// A failed step in the sysop's words, kept with its DOS error number.
int Fail(int dosError, std::string text, std::string& why) {
  why = std::move(text);
  return dosError;
}

int FailWithErrno(int error, std::string& why, FailedAt where = FailedAt::kFile) {
  return Fail(DosErrorFromErrno(error, where), std::strerror(error), why);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

int OpenDirectory(int baseFd, const std::string& path, UniqueFd& directory, std::string& why) {
  const int fd = RetryAfterSignal(ActOnInterruption, [&] {
    return Sys().OpenAt(baseFd, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  });
  if (fd < 0) return FailWithErrno(errno, why, FailedAt::kDirectory);
  directory.Reset(fd);
  return dos_error::kNone;
}

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

int OpenIn(int directoryFd, const std::string& name, Purpose purpose, int links, UniqueFd& file,
           std::string& why);

// The last component is a symbolic link: it is followed only when its owner is
// trusted. The link is opened itself (O_PATH), so the owner checked and the
// target read are those of one and the same link.
int FollowLink(int directoryFd, const std::string& name, Purpose purpose, int links,
               UniqueFd& file, std::string& why) {
  if (links >= kMaxLinks) return FailWithErrno(ELOOP, why);
  const int fd = RetryAfterSignal(ActOnInterruption, [&] {
    return Sys().OpenAt(directoryFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  });
  if (fd < 0) return FailWithErrno(errno, why);
  const UniqueFd link(fd);
  struct stat info {};
  if (Sys().FstatAt(link.Get(), "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
    return FailWithErrno(errno, why);
  // Replaced by something else since the first open: look at it again.
  if (!S_ISLNK(info.st_mode)) return OpenIn(directoryFd, name, purpose, links + 1, file, why);
  if (!TrustedOwner(info.st_uid))
    return Fail(dos_error::kAccessDenied,
                "a symbolic link owned by another user (uid " + std::to_string(info.st_uid) +
                    "), not followed",
                why);
  char target[4096];
  const ssize_t length = Sys().ReadLinkAt(link.Get(), "", target, sizeof target);
  if (length < 0) return FailWithErrno(errno, why);
  if (length == 0 || static_cast<std::size_t>(length) == sizeof target)
    return FailWithErrno(ENAMETOOLONG, why);
  const Split next = SplitLast(std::string(target, static_cast<std::size_t>(length)));
  if (next.name.empty()) return Fail(dos_error::kAccessDenied, "a link to a directory", why);
  UniqueFd nextDirectory;
  if (const int error = OpenDirectory(directoryFd, next.directory, nextDirectory, why))
    return error;
  return OpenIn(nextDirectory.Get(), next.name, purpose, links + 1, file, why);
}

// True when the entry is there and is neither a regular file nor a link: it is
// refused without being opened, since opening a device may already act on it.
bool PlainlyNotAFile(int directoryFd, const std::string& name, std::string& why) {
  struct stat info {};
  if (Sys().FstatAt(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
    return false;
  why = KindOf(info.st_mode) + std::string(", not a regular file");
  return true;
}

// Opens without blocking. A regular file that another process holds a lease on
// (an NFS server's delegation, a Samba oplock) answers EWOULDBLOCK until the
// kernel has broken the lease, which takes at most its lease-break time: the open
// is tried again meanwhile, and a signal ends the wait as any other.
int OpenWithoutBlocking(int directoryFd, const std::string& name, Purpose purpose) {
  using Steady = std::chrono::steady_clock;
  const auto giveUp = Steady::now() + std::chrono::seconds(kLeaseBreakSeconds);
  for (;;) {
    const int fd = RetryAfterSignal(ActOnInterruption, [&] {
      return Sys().OpenAt(directoryFd, name.c_str(), OpenFlags(purpose), 0666);
    });
    if (fd >= 0 || (errno != EWOULDBLOCK && errno != EAGAIN) || Steady::now() >= giveUp) return fd;
    WaitForEvents(nullptr, 0, kLeaseRetryMs);
  }
}

int OpenIn(int directoryFd, const std::string& name, Purpose purpose, int links, UniqueFd& file,
           std::string& why) {
  if (PlainlyNotAFile(directoryFd, name, why)) return dos_error::kAccessDenied;
  const int fd = OpenWithoutBlocking(directoryFd, name, purpose);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return FollowLink(directoryFd, name, purpose, links, file, why);
    // Something swapped in since the look before (a FIFO with no reader, a
    // socket) is refused like a directory.
    if (PlainlyNotAFile(directoryFd, name, why)) return dos_error::kAccessDenied;
    return FailWithErrno(error, why);
  }
  UniqueFd opened(fd);
  struct stat info {};
  if (Sys().Fstat(opened.Get(), &info) != 0) return FailWithErrno(errno, why);
  if (!S_ISREG(info.st_mode))
    return Fail(dos_error::kAccessDenied, KindOf(info.st_mode) + std::string(", not a regular file"),
                why);
  const auto cut = [&] { return Sys().Ftruncate(opened.Get(), 0); };
  if (purpose == Purpose::kCreate && RetryAfterSignal(ActOnInterruption, cut) != 0)
    return FailWithErrno(errno, why);
  file = std::move(opened);
  return dos_error::kNone;
}

// Opens the file a DOS path names, for reading or as a new, empty file.
int OpenHostFile(const HostPath& host, Purpose purpose, UniqueFd& file, std::string& why) {
  if (host.path.empty()) return FailWithErrno(ENOENT, why);
  const Split split = SplitLast(host.path);
  if (split.name.empty()) return Fail(dos_error::kAccessDenied, "a directory", why);
  UniqueFd directory;
  if (const int error = OpenDirectory(AT_FDCWD, split.directory, directory, why)) return error;
  return OpenIn(directory.Get(), split.name, purpose, 0, file, why);
}

class HostFile : public DosFile {
 public:
  HostFile(UniqueFd fd, std::string path, std::string& lastFailure)
      : fd_(std::move(fd)), path_(std::move(path)), lastFailure_(lastFailure) {}

  int Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    if (!fd_) return dos_error::kFileNotOpen;
    const ssize_t n = RetryAfterSignal(ActOnInterruption,
                                       [&] { return Sys().Read(fd_.Get(), buffer, capacity); });
    if (n < 0) return Failed(errno);
    got = static_cast<std::size_t>(n);
    return dos_error::kNone;
  }

  int Write(const std::uint8_t* bytes, std::size_t count) override {
    if (!fd_) return dos_error::kFileNotOpen;
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    const WriteAllResult written = WriteAll(fd_.Get(), text, ActOnInterruption);
    if (written.complete) return dos_error::kNone;
    if (written.error != 0) return Failed(written.error);
    lastFailure_ = path_ + ": nothing more could be written";
    return dos_error::kDiskWrite;
  }

  int Close() override {
    if (!fd_) return dos_error::kFileNotOpen;
    const int fd = fd_.Release();
    if (Sys().Close(fd) < 0 && errno != EINTR) return Failed(errno);
    return dos_error::kNone;
  }

 private:
  int Failed(int error) {
    lastFailure_ = path_ + ": " + std::strerror(error);
    return DosErrorFromErrno(error);
  }

  UniqueFd fd_;
  std::string path_;
  std::string& lastFailure_;
};

}  // namespace

HostPath MapDosPath(std::string_view dosPath) {
  HostPath host;
  if (!dosPath.empty() && IsSeparator(dosPath.front())) host.path.push_back('/');
  const auto parts = SplitRuns(dosPath, IsSeparator);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string next = Join(host.path, parts[i]);
    // The entry spelled as given is the one the DOS rule takes first; it is
    // looked for alone, and the directory is listed only when it is not there.
    if (parts[i] != "." && parts[i] != ".." && !EntryExists(next)) {
      if (auto match = FindWithoutCase(host.path, parts[i])) {
        next = Join(host.path, *match);
      } else if (i + 1 < parts.size()) {
        host.directoryMissing = true;
      }
    }
    host.path = std::move(next);
  }
  return host;
}

int HostFileSystem::Open(std::string_view dosPath, bool create, std::unique_ptr<DosFile>& file) {
  const HostPath host = MapDosPath(dosPath);
  UniqueFd fd;
  std::string why;
  const int error =
      OpenHostFile(host, create ? Purpose::kCreate : Purpose::kRead, fd, why);
  if (error != dos_error::kNone) {
    lastFailure_ = (host.path.empty() ? std::string(dosPath) : host.path) + ": " + why;
    return error;
  }
  file = std::make_unique<HostFile>(std::move(fd), host.path, lastFailure_);
  return dos_error::kNone;
}

int HostFileSystem::OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) {
  return Open(dosPath, false, file);
}

int HostFileSystem::Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) {
  return Open(dosPath, true, file);
}

}  // namespace nodeguard::host
