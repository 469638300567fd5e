#include "launcher/private_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/marker_file.h"
#include "launcher/messages.h"
#include "platform/base/read_write_all.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

using host::RetryAtOnce;
using host::Sys;

std::string TemporaryBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

std::string CopyPath(const std::string& directory) {
  return directory + "/" + std::string(kMarkerFileName);
}

// Writes the copy; the errno of the failure, or 0.
int WriteCopy(const std::string& path, std::string_view bytes) {
  host::UniqueFd fd(host::RetryAfterSignal(RetryAtOnce, [&] {
    return Sys().OpenAt(AT_FDCWD, path.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (!fd) return errno;
  int error = host::WriteAll(fd.Get(), bytes, RetryAtOnce).Errno();
  if (Sys().Close(fd.Release()) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

std::optional<PrivateMarker> PrivateMarker::Create(std::string_view bytes, std::string& problem) {
  std::string pattern = TemporaryBase() + "/lockdoor.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!Sys().MkdTemp(name.data())) {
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
  Sys().UnlinkAt(AT_FDCWD, CopyPath(directory_).c_str(), 0);
  if (Sys().UnlinkAt(AT_FDCWD, directory_.c_str(), AT_REMOVEDIR) != 0) {
    Say("cannot remove " + directory_ + ": " + ErrorText(errno));
  }
  directory_.clear();
}

}  // namespace nodeguard::launcher
