#include "launcher/private_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "launcher/marker_text.h"
#include "launcher/messages.h"

namespace nodeguard::launcher {
namespace {

std::string TemporaryBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

std::string CopyPath(const std::string& directory) {
  return directory + "/" + std::string(kMarkerName);
}

// The errno of the failure, or 0.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes the copy; the errno of the failure, or 0.
int WriteCopy(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = WriteAll(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

std::optional<PrivateMarker> PrivateMarker::Create(std::string_view bytes, std::string& problem) {
  std::string pattern = TemporaryBase() + "/lockdoor.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    problem = "cannot make a directory like " + pattern + ": " + ErrorText(errno);
    return std::nullopt;
  }
  PrivateMarker copy{std::string(name.data())};
  const std::string path = CopyPath(copy.directory_);
  if (const int error = WriteCopy(path, bytes); error != 0) {
    problem = "cannot write " + path + ": " + ErrorText(error);
    return std::nullopt;
  }
  return copy;
}

PrivateMarker::PrivateMarker(PrivateMarker&& other) noexcept
    : directory_(std::move(other.directory_)) {
  other.directory_.clear();
}

PrivateMarker::~PrivateMarker() { Remove(); }

void PrivateMarker::Remove() {
  if (directory_.empty()) return;
  ::unlink(CopyPath(directory_).c_str());
  if (::rmdir(directory_.c_str()) != 0) Say("cannot remove " + directory_ + ": " + ErrorText(errno));
  directory_.clear();
}

}  // namespace nodeguard::launcher
