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
#include "platform/base/terminal_settings.h"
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
host::UniqueFd OpenNonBlocking(const std::string& path, int access) {
  return host::UniqueFd(host::RetryAfterSignal(host::RetryAtOnce, [&] {
    return Sys().OpenAt(AT_FDCWD, path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  }));
}

// True when all of `text` went out within kCallerNoticeMs.
bool WriteBounded(int fd, bool socket, std::string_view text) {
  const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(kCallerNoticeMs);
  while (!text.empty()) {
    const ssize_t n = socket ? Sys().Send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                             : Sys().Write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    Sys().Poll(&entry, 1, static_cast<int>(left));
  }
  return true;
}

// The caller's side of the line after the notice: the input to wait on.
struct CallerInput {
  int fd = -1;
  bool socket = false;
};

// Waits for one byte from the caller (taken off the line), a hang-up, the time
// or an ending signal, whichever comes first.
void WaitForTheCaller(CallerInput input, SignalWatch& signals) {
  termios saved{};
  const bool terminal = !input.socket && Sys().TcGetAttr(input.fd, &saved) == 0;
  if (terminal) {
    termios keys = saved;
    keys.c_lflag &= ~(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (!host::SetTerminalSettings(input.fd, keys)) return;
  }
  const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(kCallerWaitMs);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now()).count();
    if (left <= 0 || signals.EndSignal()) break;
    pollfd entry{input.fd, POLLIN | POLLRDHUP, 0};
    signals.Wait(static_cast<int>(left), std::span(&entry, 1));
    if (entry.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) break;
    if (entry.revents & POLLIN) {
      char key = 0;
      const ssize_t n = input.socket ? Sys().Recv(input.fd, &key, 1, MSG_DONTWAIT)
                                     : Sys().Read(input.fd, &key, 1);
      // A key, or the line's end; a read that would wait was woken for nothing.
      if (n >= 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
  }
  if (terminal) host::GiveBackTerminalSettings(input.fd, saved);
}

}  // namespace

void TellCaller(const CallerLine& line, SignalWatch& signals) {
  if (line.port != 0 && line.entry.kind == LineEntry::Kind::kDevice) {
    const host::UniqueFd device = OpenNonBlocking(line.entry.path, O_RDWR);
    if (device && Sys().IsATty(device.Get()) == 1 &&
        WriteBounded(device.Get(), false, kCallerNotice))
      WaitForTheCaller(CallerInput{device.Get(), false}, signals);
    return;
  }
  const int fd = OutputDescriptor(line);
  if (fd < 0) return;
  // Standard output for stdio; the caller's keys come in on standard input.
  const int in = line.entry.kind == LineEntry::Kind::kStdio ? STDIN_FILENO : fd;
  if (IsSocket(fd)) {
    if (WriteBounded(fd, true, kCallerNotice)) WaitForTheCaller(CallerInput{in, IsSocket(in)}, signals);
    return;
  }
  // A terminal or a pipe to the BBS; never a file that standard output was sent to.
  const host::UniqueFd own = host::OwnDescription(fd, O_WRONLY, host::RetryAtOnce);
  struct stat info {};
  if (!own || Sys().Fstat(own.Get(), &info) != 0) return;
  const bool terminal = Sys().IsATty(own.Get()) == 1;
  if (!terminal && !S_ISFIFO(info.st_mode)) return;
  if (!WriteBounded(own.Get(), false, kCallerNotice)) return;
  // Keys are waited for only on a line that can give one: a terminal or a socket.
  if (IsSocket(in)) {
    WaitForTheCaller(CallerInput{in, true}, signals);
    return;
  }
  const host::UniqueFd keys = host::OwnDescription(in, O_RDONLY, host::RetryAtOnce);
  if (keys && Sys().IsATty(keys.Get()) == 1) WaitForTheCaller(CallerInput{keys.Get(), false}, signals);
}

}  // namespace nodeguard::launcher
