#pragma once
// The local terminal while a door runs in a process group of its own. When
// lockdoor's standard input is its controlling terminal and lockdoor is in the
// terminal's foreground, the door's group is made the foreground for the door's
// run, so that a door at the BBS's own keyboard can read it and gets its Ctrl-C;
// afterwards lockdoor takes the foreground back and puts back the terminal's
// settings, which a door killed in raw mode would leave behind.

#include <termios.h>

namespace nodeguard::launcher {

class TerminalHandover {
 public:
  // Looks whether the door should get the terminal; remembers its settings if so.
  TerminalHandover();

  // True when the door's group is to take the foreground (ChildSetup::takeTerminal).
  bool Active() const { return active_; }

  // Makes lockdoor's group the foreground again and restores the settings.
  void TakeBack();

 private:
  bool active_ = false;
  termios settings_{};
};

}  // namespace nodeguard::launcher
