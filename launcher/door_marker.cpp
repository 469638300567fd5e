#include "launcher/door_marker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "launcher/marker_text.h"
#include "launcher/messages.h"

namespace nodeguard::launcher {
namespace {

constexpr std::size_t kMostBytes = 64 * 1024;

std::vector<std::string> MarkerEntries(int dirFd) {
  std::vector<std::string> names;
  const int listing = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (IsMarkerName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

MarkerSnapshot Refused(std::string name, std::string problem) {
  return MarkerSnapshot{MarkerState::kRefused, std::move(name), {}, std::move(problem)};
}

std::string ReadUpTo(int fd, std::size_t most, int& error) {
  std::string bytes;
  char buffer[4096];
  error = 0;
  while (bytes.size() < most) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, most - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

MarkerSnapshot TakeMarkerSnapshot(int dirFd) {
  const auto name = ChooseMarkerName(MarkerEntries(dirFd));
  if (!name) return {};
  const int fd = ::openat(dirFd, name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};  // removed since the listing: the holder has left
    if (errno == ELOOP) return Refused(*name, *name + " is a symbolic link");
    return Refused(*name, *name + ": " + ErrorText(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Refused(*name, *name + " is not a regular file");
  }
  int error = 0;
  std::string bytes = ReadUpTo(fd, kMostBytes, error);
  ::close(fd);
  if (error != 0) return Refused(*name, *name + ": " + ErrorText(error));
  return MarkerSnapshot{MarkerState::kRead, *name, std::move(bytes), {}};
}

bool MarkerPresent(int dirFd) {
  for (const std::string& name : MarkerEntries(dirFd)) {
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      return true;
    }
  }
  return false;
}

void RemoveMarkers(int dirFd) {
  for (const std::string& name : MarkerEntries(dirFd)) {
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) {
      Say("cannot remove " + name + ": " + ErrorText(errno));
    }
  }
}

}  // namespace nodeguard::launcher
