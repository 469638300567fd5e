#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "common/split_runs.h"
#include "platform/dos_error.h"
#include "platform/host_wait.h"
#include "platform/system_calls.h"
#include "platform/unique_fd.h"

namespace nodeguard::host {
namespace {

// Links followed one after another before the open gives up, as the kernel's own limit.
constexpr int kMaxLinks = 8;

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

char AsciiLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

bool SameWithoutCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// The first entry of `directory`, in sorted order, that is `name` without case.
std::optional<std::string> FindWithoutCase(const std::string& directory, const std::string& name) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> matches;
  while (const dirent* entry = ::readdir(dir)) {
    if (SameWithoutCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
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

int OpenDirectory(int baseFd, const std::string& path, UniqueFd& directory) {
  const int fd = RetryAfterSignal(
      [&] { return Sys().OpenAt(baseFd, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd < 0) return DosErrorFromErrno(errno, FailedAt::kDirectory);
  directory.Reset(fd);
  return dos_error::kNone;
}

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

int OpenIn(int directoryFd, const std::string& name, Purpose purpose, int links, UniqueFd& file);

// The last component is a symbolic link: it is followed only when its owner is
// trusted. The link is opened itself (O_PATH), so the owner checked and the
// target read are those of one and the same link.
int FollowLink(int directoryFd, const std::string& name, Purpose purpose, int links,
               UniqueFd& file) {
  if (links >= kMaxLinks) return DosErrorFromErrno(ELOOP);
  const int fd = RetryAfterSignal([&] {
    return Sys().OpenAt(directoryFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  });
  if (fd < 0) return DosErrorFromErrno(errno);
  const UniqueFd link(fd);
  struct stat info {};
  if (Sys().FstatAt(link.Get(), "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
    return DosErrorFromErrno(errno);
  // Replaced by something else since the first open: look at it again.
  if (!S_ISLNK(info.st_mode)) return OpenIn(directoryFd, name, purpose, links + 1, file);
  if (!TrustedOwner(info.st_uid)) return dos_error::kAccessDenied;
  char target[4096];
  const ssize_t length = Sys().ReadLinkAt(link.Get(), "", target, sizeof target);
  if (length < 0) return DosErrorFromErrno(errno);
  if (length == 0 || static_cast<std::size_t>(length) == sizeof target)
    return DosErrorFromErrno(ENAMETOOLONG);
  const Split next = SplitLast(std::string(target, static_cast<std::size_t>(length)));
  if (next.name.empty()) return dos_error::kAccessDenied;  // "dir/": a directory
  UniqueFd nextDirectory;
  if (const int error = OpenDirectory(directoryFd, next.directory, nextDirectory))
    return error;
  return OpenIn(nextDirectory.Get(), next.name, purpose, links + 1, file);
}


// True when the entry is there and is neither a regular file nor a link: it is
// refused without being opened, since opening a device may already act on it.
bool PlainlyNotAFile(int directoryFd, const std::string& name) {
  struct stat info {};
  return Sys().FstatAt(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode);
}

// An open that failed without a link in the way. Something swapped in since the
// look before it (a FIFO with no reader, a socket) is refused like a directory.
int OpenFailure(int openErrno, int directoryFd, const std::string& name) {
  if (PlainlyNotAFile(directoryFd, name)) return dos_error::kAccessDenied;
  return DosErrorFromErrno(openErrno);
}

int OpenIn(int directoryFd, const std::string& name, Purpose purpose, int links, UniqueFd& file) {
  if (PlainlyNotAFile(directoryFd, name)) return dos_error::kAccessDenied;
  const int fd = RetryAfterSignal(
      [&] { return Sys().OpenAt(directoryFd, name.c_str(), OpenFlags(purpose), 0666); });
  if (fd < 0) {
    if (errno == ELOOP) return FollowLink(directoryFd, name, purpose, links, file);
    return OpenFailure(errno, directoryFd, name);
  }
  UniqueFd opened(fd);
  struct stat info {};
  if (Sys().Fstat(opened.Get(), &info) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return dos_error::kAccessDenied;
  if (purpose == Purpose::kCreate &&
      RetryAfterSignal([&] { return Sys().Ftruncate(opened.Get(), 0); }) != 0)
    return DosErrorFromErrno(errno);
  file = std::move(opened);
  return dos_error::kNone;
}

// Opens the file a DOS path names, for reading or as a new, empty file.
int OpenHostFile(std::string_view dosPath, Purpose purpose, UniqueFd& file) {
  const HostPath host = MapDosPath(dosPath);
  if (host.path.empty()) return dos_error::kFileNotFound;
  const Split split = SplitLast(host.path);
  if (split.name.empty()) return dos_error::kAccessDenied;  // the root directory
  UniqueFd directory;
  if (const int error = OpenDirectory(AT_FDCWD, split.directory, directory)) return error;
  return OpenIn(directory.Get(), split.name, purpose, 0, file);
}

class HostFile : public DosFile {
 public:
  explicit HostFile(UniqueFd fd) : fd_(std::move(fd)) {}

  int Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    if (!fd_) return dos_error::kFileNotOpen;
    const ssize_t n = RetryAfterSignal([&] { return Sys().Read(fd_.Get(), buffer, capacity); });
    if (n < 0) return DosErrorFromErrno(errno);
    got = static_cast<std::size_t>(n);
    return dos_error::kNone;
  }

  int Write(const std::uint8_t* bytes, std::size_t count) override {
    if (!fd_) return dos_error::kFileNotOpen;
    while (count > 0) {
      const ssize_t n = RetryAfterSignal([&] { return Sys().Write(fd_.Get(), bytes, count); });
      if (n < 0) return DosErrorFromErrno(errno);
      if (n == 0) return dos_error::kDiskWrite;
      bytes += n;
      count -= static_cast<std::size_t>(n);
    }
    return dos_error::kNone;
  }

  int Close() override {
    if (!fd_) return dos_error::kFileNotOpen;
    const int fd = fd_.Release();
    if (Sys().Close(fd) < 0 && errno != EINTR) return DosErrorFromErrno(errno);
    return dos_error::kNone;
  }

 private:
  UniqueFd fd_;
};

int Opened(int error, UniqueFd& fd, std::unique_ptr<DosFile>& file) {
  if (error == dos_error::kNone) file = std::make_unique<HostFile>(std::move(fd));
  return error;
}

}  // namespace

HostPath MapDosPath(std::string_view dosPath) {
  HostPath host;
  if (!dosPath.empty() && IsSeparator(dosPath.front())) host.path.push_back('/');
  const auto parts = SplitRuns(dosPath, IsSeparator);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string next = Join(host.path, parts[i]);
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

int HostFileSystem::OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) {
  UniqueFd fd;
  return Opened(OpenHostFile(dosPath, Purpose::kRead, fd), fd, file);
}

int HostFileSystem::Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) {
  UniqueFd fd;
  return Opened(OpenHostFile(dosPath, Purpose::kCreate, fd), fd, file);
}

}  // namespace nodeguard::host
