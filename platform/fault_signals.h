#pragma once
// The signals of a fault: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and
// SIGSYS. Nothing of the program can run safely then, so each owner of a
// terminal or a line keeps, ahead of time, what gives it back: the settings it
// found (a line's with HUPCL cleared where DTR must stay up), and the bytes that
// reset the renderer's modes. The handler only writes those bytes and sets
// those settings (write and tcsetattr, both async-signal-safe), then raises the
// signal again with its default action, so the core dump and the exit status
// stay what the system gives.

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace nodeguard::host {

// Installs the handlers of the fault signals, on a stack of their own (a stack
// that ran over is a fault too), and makes sure none of them is blocked.
void InstallFaultHandlers();

// What a fault gives back for one owner, kept while the owner holds its terminal
// or line: either a terminal's settings or a few bytes to write. Kept before the
// change it undoes, dropped once the owner has given the terminal back itself.
class FaultGiveBack {
 public:
  // At most this many bytes are kept; more are cut.
  static constexpr std::size_t kMostBytes = 64;

  FaultGiveBack() = default;
  ~FaultGiveBack() { Drop(); }
  FaultGiveBack(const FaultGiveBack&) = delete;
  FaultGiveBack& operator=(const FaultGiveBack&) = delete;

  // Replaces what is kept. When every place is taken, nothing is kept.
  void KeepSettings(int fd, const termios& settings);
  void KeepBytes(int fd, std::string_view bytes);
  void Drop();

 private:
  int slot_ = -1;
};

// For tests: gives back everything that is kept, as a fault does, and goes on.
void GiveBackAsOnFault();

}  // namespace nodeguard::host
