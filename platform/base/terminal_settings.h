#pragma once
// Changes of a terminal's settings. A change is made at once (TCSANOW, so that a
// terminal that stops reading cannot hold it) and never waits, so an interrupted
// one is simply made again; the signal is acted on by the next wait.

#include <termios.h>

namespace nodeguard::host {

// A change the caller goes on from; false when the terminal refuses it.
[[nodiscard]] bool SetTerminalSettings(int fd, const termios& settings);

// Gives a terminal back settings it had. Nothing is said of a refusal: a
// terminal refuses only once it has gone away (its line hung up, its device
// closed), and then nothing is left to give the settings to.
void GiveBackTerminalSettings(int fd, const termios& settings);

}  // namespace nodeguard::host
