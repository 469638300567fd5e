#include "platform/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/signals.h"

namespace nodeguard::host {
namespace {

// How long a terminal takes at most between the bytes of one key's sequence; an
// ESC with nothing after it for this long is the Escape key.
constexpr int kEscapeWaitMs = 30;
// How long a terminal may take to answer the cursor-position query.
constexpr int kReportWaitMs = 200;

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd), open_(fd >= 0), keys_(decoder_.Keys()) {}

std::optional<CursorReport> TerminalKeyboard::QueryCursor(int outFd) {
  if (!open_) return std::nullopt;
  decoder_.ExpectCursorReport();
  static constexpr char kQuery[] = "\x1b[6n";  // DSR: report the cursor position
  ssize_t n;
  do n = write(outFd, kQuery, sizeof kQuery - 1);
  while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof kQuery - 1)) return std::nullopt;
  const auto start = Clock::now();
  for (int left = kReportWaitMs; left > 0 && open_; left = kReportWaitMs - MsSince(start)) {
    Pump();
    if (auto report = decoder_.TakeCursorReport()) return report;
    Wait(left);
  }
  Pump();
  return decoder_.TakeCursorReport();
}

bool TerminalKeyboard::KeyWaiting() {
  CheckTermination();
  Pump();
  return !keys_.empty();
}

std::optional<std::uint8_t> TerminalKeyboard::WaitKey() {
  for (;;) {
    CheckTermination();
    Pump();
    if (breakPending_) return std::nullopt;
    if (!keys_.empty()) {
      const std::uint8_t key = keys_.front();
      keys_.pop_front();
      return key;
    }
    Wait(decoder_.Pending() ? EscapeWaitLeft() : -1);
  }
}

bool TerminalKeyboard::BreakPending() {
  CheckTermination();
  Pump();
  return breakPending_;
}

void TerminalKeyboard::DropWaitingKeys() {
  Pump();
  keys_.clear();
}

void TerminalKeyboard::Pump() {
  while (TakeInterrupt()) breakPending_ = true;
  if (open_) {
    char bytes[256];
    for (;;) {
      const ssize_t n = read(fd_, bytes, sizeof bytes);
      if (n > 0) {
        decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)));
        lastByte_ = Clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    if (decoder_.Pending() && EscapeWaitLeft() == 0) decoder_.Timeout();
  }
  while (decoder_.TakeBreak()) breakPending_ = true;
}

void TerminalKeyboard::Wait(int timeoutMs) {
  pollfd fds[2] = {{SignalWakeFd(), POLLIN, 0}, {open_ ? fd_ : -1, POLLIN, 0}};
  int n;
  do n = poll(fds, 2, timeoutMs);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return;
  if (fds[0].revents & POLLIN) DrainSignalWake();
  // A terminal that has gone away stays readable for ever: stop watching it.
  if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    Pump();
    open_ = false;
  }
}

int TerminalKeyboard::EscapeWaitLeft() const {
  return std::max(0, kEscapeWaitMs - MsSince(lastByte_));
}

}  // namespace nodeguard::host
