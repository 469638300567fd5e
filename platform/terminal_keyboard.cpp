#include "platform/terminal_keyboard.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/base/system_calls.h"
#include "platform/host_wait.h"
#include "platform/signals.h"

namespace nodeguard::host {
namespace {

// How long a terminal takes at most between the bytes of one key's sequence; an
// ESC with nothing after it for this long is the Escape key.
constexpr int kEscapeWaitMs = 30;
// How long a terminal may take to answer the cursor-position query.
constexpr int kReportWaitMs = 200;
// Key codes queued at most, far more than the PC's own buffer of 15: what is
// typed beyond them waits in the terminal, so that a flood of input (a huge
// paste, a program writing into the terminal) can never exhaust the memory.
constexpr std::size_t kMostQueuedKeys = 4096;

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, std::function<void()> beforeWait)
    : fd_(fd), open_(fd >= 0), beforeWait_(std::move(beforeWait)), keys_(decoder_.Keys()) {}

std::optional<CursorReport> TerminalKeyboard::QueryCursor(int outFd) {
  if (!open_) return std::nullopt;
  decoder_.ExpectCursorReport();
  static constexpr char kQuery[] = "\x1b[6n";  // DSR: report the cursor position
  const ssize_t n =
      RetryAfterSignal(ActOnInterruption, [&] { return Sys().Write(outFd, kQuery, sizeof kQuery - 1); });
  if (n != static_cast<ssize_t>(sizeof kQuery - 1)) return std::nullopt;
  const auto start = Clock::now();
  for (int left = kReportWaitMs; left > 0 && open_; left = kReportWaitMs - MsSince(start)) {
    Pump();
    if (auto report = decoder_.TakeCursorReport()) return report;
    pollfd entry = WaitEntry();
    if (WaitForEvents(&entry, 1, left) == WaitEnd::kReady) AfterWait(entry.revents);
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
    if (host::BreakPending()) return std::nullopt;
    if (!keys_.empty()) {
      const std::uint8_t key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (beforeWait_) beforeWait_();
    pollfd entry = WaitEntry();
    if (WaitForEvents(&entry, 1, WaitLimitMs()) == WaitEnd::kReady) AfterWait(entry.revents);
  }
}

bool TerminalKeyboard::BreakPending() {
  CheckTermination();
  return host::BreakPending();
}

void TerminalKeyboard::DropWaitingKeys() {
  Pump();
  keys_.clear();
}

int TerminalKeyboard::WaitLimitMs() const { return decoder_.Pending() ? EscapeWaitLeft() : -1; }

void TerminalKeyboard::AfterWait(short revents) {
  if (!open_ || revents == 0) return;
  Pump();
  // A terminal that has gone away stays readable for ever: stop watching it.
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) open_ = false;
}

void TerminalKeyboard::Pump() {
  if (open_) {
    char bytes[256];
    while (keys_.size() < kMostQueuedKeys) {
      // Raw mode with VMIN 0: a read returns what is there, at once.
      const ssize_t n = RetryAfterSignal(ActOnInterruption, [&] { return Sys().Read(fd_, bytes, sizeof bytes); });
      if (n <= 0) break;
      decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)));
      lastByte_ = Clock::now();
    }
    if (decoder_.Pending() && EscapeWaitLeft() == 0) decoder_.Timeout();
  }
  while (decoder_.TakeBreak()) NoteBreak();
}

int TerminalKeyboard::EscapeWaitLeft() const {
  return std::max(0, kEscapeWaitMs - MsSince(lastByte_));
}

}  // namespace nodeguard::host
