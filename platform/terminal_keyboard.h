#pragma once
// The PC keyboard on the host: the terminal's input on a descriptor in raw mode,
// decoded into PC key codes, or no keyboard at all (descriptor -1) when the
// program has no terminal. Either way a SIGINT is the Ctrl-Break, and so is a
// Ctrl-C typed at the terminal.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "common/keyboard.h"
#include "platform/key_decoder.h"

namespace nodeguard::host {

class TerminalKeyboard : public Keyboard {
 public:
  // Reads keys from the descriptor, which must already be raw; -1 for none.
  // `beforeWait` is called before a key read blocks (it sends pending output).
  explicit TerminalKeyboard(int fd, std::function<void()> beforeWait = {});

  // Asks the terminal where its cursor is (CSI 6n written to outFd) and waits a
  // short time for the answer; keys typed meanwhile stay queued.
  std::optional<CursorReport> QueryCursor(int outFd);

  bool KeyWaiting() override;
  std::optional<std::uint8_t> WaitKey() override;
  bool BreakPending() override;
  void DropWaitingKeys() override;

  void SetBeforeWait(std::function<void()> beforeWait) { beforeWait_ = std::move(beforeWait); }

  // True when a key code is queued already, without reading the terminal.
  bool Buffered() const { return !keys_.empty(); }
  // The entry a wait watches for keys; its fd is -1 when there is no keyboard.
  pollfd WaitEntry() const { return pollfd{open_ ? fd_ : -1, POLLIN, 0}; }
  // The longest a wait may last before a lone ESC counts as the Escape key; -1: no limit.
  int WaitLimitMs() const;
  // Takes in what a wait saw on WaitEntry(): keys are read into the queue.
  void AfterWait(short revents);

 private:
  void Pump();
  int EscapeWaitLeft() const;

  int fd_;
  bool open_;
  std::function<void()> beforeWait_;
  KeyDecoder decoder_;
  std::deque<std::uint8_t>& keys_;
  std::chrono::steady_clock::time_point lastByte_{};
};

}  // namespace nodeguard::host
