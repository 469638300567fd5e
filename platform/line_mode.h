#pragma once
// The terminal settings of a held line. While the driver holds a terminal it is
// raw (no echo, no line editing, no signal characters, no output processing) and
// never set to hang up on close; at release the owner's settings go back.

#include <termios.h>

#include "platform/fault_signals.h"
#include "platform/line_frame.h"

namespace nodeguard::host {

class LineModeGuard {
 public:
  LineModeGuard() = default;
  LineModeGuard(const LineModeGuard&) = delete;
  LineModeGuard& operator=(const LineModeGuard&) = delete;
  ~LineModeGuard();

  // Keeps the settings of the terminal on fd and sets it raw; false when fd is
  // not a terminal or its settings cannot be read or changed. A fault gives the
  // kept settings back, with HUPCL cleared when `keepDtrUp`, as Restore would.
  [[nodiscard]] bool Take(int fd, bool keepDtrUp);
  bool Held() const { return fd_ >= 0; }

  // Sets speed, word length, parity and stop bits; false when the terminal refuses.
  bool SetFrame(const LineFrame& frame);

  // Gives the kept settings back. With keepDtrUp, HUPCL is cleared in them: the
  // close of the line that follows may be its last one, and a last close with
  // HUPCL set lowers DTR, which would hang the caller up.
  void Restore(bool keepDtrUp);

 private:
  int fd_ = -1;
  termios original_{};
  FaultGiveBack fault_;
};

// The raw settings the driver holds a terminal in, made from the owner's.
termios RawLineSettings(const termios& original);

}  // namespace nodeguard::host
