#include "launcher/line/hang_up_watch.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/modem_lines.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

using host::LineEntry;
using host::Sys;

// The descriptor of the line that is watched in place; -1 for none.
int WatchedInPlace(const CallerLine& line) {
  int fd = STDIN_FILENO;
  if (line.port != 0 && line.entry.kind == LineEntry::Kind::kDescriptor) fd = line.entry.fd;
  return IsSocketOrTerminal(fd) ? fd : -1;
}

}  // namespace

std::optional<HangUpWatch> HangUpWatch::For(const CallerLine& line, std::string& problem) {
  if (line.port == 0 || line.entry.kind != LineEntry::Kind::kDevice)
    return HangUpWatch(WatchedInPlace(line));
  HangUpWatch watch;
  // O_NONBLOCK: the open must not wait for carrier; O_NOCTTY: the caller's line
  // never becomes lockdoor's controlling terminal.
  watch.owned_.Reset(host::RetryAfterSignal(host::RetryAtOnce, [&] {
    return Sys().OpenAt(AT_FDCWD, line.entry.path.c_str(),
                        O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  }));
  if (!watch.owned_) {
    // A pseudo-terminal whose other side has closed opens no more: its caller has gone.
    if (errno == EIO) {
      watch.hungUp_ = true;
      return watch;
    }
    problem = "cannot open " + line.entry.path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // A device that is no terminal (a FIFO) has no hang-up to watch for.
  if (!IsSocketOrTerminal(watch.owned_.Get())) return HangUpWatch();
  watch.fd_ = watch.owned_.Get();
  watch.modemLines_ = host::HasModemLines(watch.fd_);
  return watch;
}

HangUpWatch& HangUpWatch::operator=(HangUpWatch&& other) noexcept {
  if (this != &other) {
    CloseOwned();
    fd_ = other.fd_;
    owned_ = std::move(other.owned_);
    modemLines_ = other.modemLines_;
    hungUp_ = other.hungUp_;
    other.fd_ = -1;
  }
  return *this;
}

HangUpWatch::~HangUpWatch() { CloseOwned(); }

void HangUpWatch::CloseOwned() {
  if (!owned_) return;
  termios settings{};
  if (modemLines_ && Sys().TcGetAttr(owned_.Get(), &settings) == 0 && (settings.c_cflag & HUPCL)) {
    settings.c_cflag &= ~HUPCL;
    Sys().TcSetAttr(owned_.Get(), TCSANOW, &settings);
  }
  owned_.Reset();
  fd_ = -1;
}

int HangUpWatch::LookAgainMs() const { return modemLines_ && !hungUp_ ? host::kCarrierCheckMs : -1; }

bool HangUpWatch::HungUp() {
  if (hungUp_ || fd_ < 0) return hungUp_;
  pollfd entry = Entry();
  if (host::RetryAfterSignal(host::RetryAtOnce, [&] { return Sys().Poll(&entry, 1, 0); }) > 0)
    hungUp_ = (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (!hungUp_ && modemLines_) hungUp_ = !host::CarrierDetect(fd_).value_or(false);
  return hungUp_;
}

std::optional<EndCause> HangUpWatch::Cause() {
  if (!HungUp()) return std::nullopt;
  return EndCause{EndCause::Kind::kHungUp, 0, {}};
}

}  // namespace nodeguard::launcher
