#pragma once
// The owner of the local terminal's settings: it keeps the settings it found,
// sets the terminal raw while the program runs, and puts the found settings back
// when told or, at the latest, when it is destroyed; a fault puts them back too.

#include <termios.h>

#include "platform/fault_signals.h"

namespace nodeguard::host {

class TerminalGuard {
 public:
  explicit TerminalGuard(int fd);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // Keys arrive one by one without echo; Ctrl-C, Ctrl-S and Ctrl-Z are plain
  // bytes; reads never block. Output processing is left as found. False when the
  // terminal refuses: its reads would then wait for a whole line.
  [[nodiscard]] bool SetRaw();
  // Gives back the settings found; does nothing when they were never changed.
  void Restore();

 private:
  int fd_;
  bool saved_ = false;
  bool changed_ = false;
  termios original_{};
  FaultGiveBack fault_;
};

}  // namespace nodeguard::host
