#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/dos_error.h"

namespace nodeguard::host {
namespace {

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

std::vector<std::string> SplitComponents(std::string_view dosPath) {
  std::vector<std::string> parts;
  std::string part;
  for (const char ch : dosPath) {
    if (!IsSeparator(ch)) {
      part += ch;
    } else if (!part.empty()) {
      parts.push_back(std::move(part));
      part.clear();
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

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

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenFailure(const HostPath& host) {
  return DosErrorFromErrno(errno, host.directoryMissing ? FailedAt::kDirectory : FailedAt::kFile);
}

class HostFile : public DosFile {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    if (fd_ < 0) return dos_error::kFileNotOpen;
    ssize_t n;
    do {
      n = ::read(fd_, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return DosErrorFromErrno(errno);
    got = static_cast<std::size_t>(n);
    return dos_error::kNone;
  }

  int Write(const std::uint8_t* bytes, std::size_t count) override {
    if (fd_ < 0) return dos_error::kFileNotOpen;
    while (count > 0) {
      const ssize_t n = ::write(fd_, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosErrorFromErrno(errno);
      if (n == 0) return dos_error::kDiskWrite;
      bytes += n;
      count -= static_cast<std::size_t>(n);
    }
    return dos_error::kNone;
  }

  int Close() override {
    if (fd_ < 0) return dos_error::kFileNotOpen;
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    const int result = ::close(fd_);
    fd_ = -1;
    if (result < 0 && errno != EINTR) return DosErrorFromErrno(errno);
    return dos_error::kNone;
  }

 private:
  int fd_;
};

}  // namespace

HostPath MapDosPath(std::string_view dosPath) {
  HostPath host;
  if (!dosPath.empty() && IsSeparator(dosPath.front())) host.path.push_back('/');
  const auto parts = SplitComponents(dosPath);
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
  const HostPath host = MapDosPath(dosPath);
  const int fd = OpenRetrying(host.path, O_RDONLY);
  if (fd < 0) return OpenFailure(host);
  // Linux opens a directory for reading; DOS refuses it as a file.
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return dos_error::kAccessDenied;
  }
  file = std::make_unique<HostFile>(fd);
  return dos_error::kNone;
}

int HostFileSystem::Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) {
  const HostPath host = MapDosPath(dosPath);
  const int fd = OpenRetrying(host.path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return OpenFailure(host);
  file = std::make_unique<HostFile>(fd);
  return dos_error::kNone;
}

}  // namespace nodeguard::host
