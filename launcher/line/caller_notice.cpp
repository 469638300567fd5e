#include "launcher/line/caller_notice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/base/own_description.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

using Clock = std::chrono::steady_clock;
using host::LineEntry;
using host::Sys;

bool IsSocket(int fd) {
  struct stat info {};
  return Sys().Fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// The descriptor the caller reads from lockdoor's side; -1 when there is none.
int OutputDescriptor(const CallerLine& line) {
  if (line.port == 0) return -1;
  switch (line.entry.kind) {
    case LineEntry::Kind::kStdio:
      return STDOUT_FILENO;
    case LineEntry::Kind::kDescriptor:
      return line.entry.fd;
    default:
      return -1;
  }
}

// A description of our own in non-blocking mode, so that the BBS's descriptor
// keeps its mode; a socket is written with MSG_DONTWAIT instead.
host::UniqueFd OpenNonBlocking(const std::string& path) {
  return host::UniqueFd(host::RetryAfterSignal(host::RetryAtOnce, [&] {
    return Sys().OpenAt(AT_FDCWD, path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  }));
}

void WriteBounded(int fd, bool socket, std::string_view text) {
  const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(kCallerNoticeMs);
  while (!text.empty()) {
    const ssize_t n = socket ? Sys().Send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                             : Sys().Write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
    if (left <= 0) return;
    pollfd entry{fd, POLLOUT, 0};
    Sys().Poll(&entry, 1, static_cast<int>(left));
  }
}

}  // namespace

void TellCaller(const CallerLine& line) {
  if (line.port != 0 && line.entry.kind == LineEntry::Kind::kDevice) {
    const host::UniqueFd device = OpenNonBlocking(line.entry.path);
    if (device && Sys().IsATty(device.Get()) == 1) WriteBounded(device.Get(), false, kCallerNotice);
    return;
  }
  const int fd = OutputDescriptor(line);
  if (fd < 0) return;
  if (IsSocket(fd)) {
    WriteBounded(fd, true, kCallerNotice);
    return;
  }
  // A terminal or a pipe to the BBS; never a file that standard output was sent to.
  const host::UniqueFd own = host::OwnDescription(fd, O_WRONLY, host::RetryAtOnce);
  struct stat info {};
  if (own && Sys().Fstat(own.Get(), &info) == 0 &&
      (Sys().IsATty(own.Get()) == 1 || S_ISFIFO(info.st_mode)))
    WriteBounded(own.Get(), false, kCallerNotice);
}

}  // namespace nodeguard::launcher
