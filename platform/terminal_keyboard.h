#pragma once
// The PC keyboard on the host: the terminal's input on a descriptor in raw mode,
// decoded into PC key codes, or no keyboard at all (descriptor -1) when the
// program has no terminal. Either way a SIGINT is the Ctrl-Break, and so is a
// Ctrl-C typed at the terminal.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "common/keyboard.h"
#include "platform/key_decoder.h"

namespace nodeguard::host {

class TerminalKeyboard : public Keyboard {
 public:
  // Reads keys from the descriptor, which must already be raw; -1 for none.
  explicit TerminalKeyboard(int fd);

  // Asks the terminal where its cursor is (CSI 6n written to outFd) and waits a
  // short time for the answer; keys typed meanwhile stay queued.
  std::optional<CursorReport> QueryCursor(int outFd);

  bool KeyWaiting() override;
  std::optional<std::uint8_t> WaitKey() override;
  bool BreakPending() override;
  void DropWaitingKeys() override;

  // True when a key code is queued already, without reading the terminal.
  bool Buffered() const { return !keys_.empty(); }
  // The descriptor whose readiness means keys may have come; -1 for none.
  int WaitFd() const { return open_ ? fd_ : -1; }

 private:
  void Pump();
  // Waits until the terminal or a signal wakes it, or the time is up; -1 for no limit.
  void Wait(int timeoutMs);
  int EscapeWaitLeft() const;

  int fd_;
  bool open_;
  bool breakPending_ = false;
  KeyDecoder decoder_;
  std::deque<std::uint8_t>& keys_;
  std::chrono::steady_clock::time_point lastByte_{};
};

}  // namespace nodeguard::host
