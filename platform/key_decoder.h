#pragma once
// Turns the bytes a terminal sends for key presses into PC keyboard codes: plain
// bytes are character codes, the escape sequences of cursor, editing and function
// keys become extended keys (a 0, then the PC scan code), Ctrl-C is the Ctrl-Break,
// and the reply to a cursor-position query is taken apart from the keys. Pure: the
// caller feeds bytes as they arrive and says when the terminal fell silent.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/utf8_decoder.h"

namespace nodeguard::host {

// Where the terminal said its cursor is, 1-based.
struct CursorReport {
  int column = 1;
  int row = 1;
};

class KeyDecoder {
 public:
  void Feed(std::string_view bytes);
  // The terminal sent nothing more for a while: a lone ESC is the Escape key, and
  // any other unfinished sequence is dropped.
  void Timeout();
  // True while an unfinished sequence waits for more bytes (or for Timeout).
  bool Pending() const { return state_ != State::kGround; }

  // The next answer of the form CSI row ; column R is a cursor report, not a key.
  void ExpectCursorReport() { expectReport_ = true; }
  std::optional<CursorReport> TakeCursorReport();

  // True once for each Ctrl-C seen.
  bool TakeBreak();

  std::deque<std::uint8_t>& Keys() { return keys_; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kUtf8 };

  void Put(std::uint8_t byte);
  void Ground(std::uint8_t byte);
  void Escape(std::uint8_t byte);
  void Csi(std::uint8_t byte);
  void Utf8(std::uint8_t byte);
  void FinishCsi(std::uint8_t final);
  void FinishFinal(std::uint8_t final, bool ss3);
  void FinishTilde(int number);
  void Extended(std::uint8_t scan);

  State state_ = State::kGround;
  std::string params_;
  bool overlong_ = false;
  Utf8Decoder utf8_;
  bool expectReport_ = false;
  std::optional<CursorReport> report_;
  int breaks_ = 0;
  std::deque<std::uint8_t> keys_;
};

}  // namespace nodeguard::host
