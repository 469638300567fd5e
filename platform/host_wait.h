#pragma once
// The one way the layer waits. Every blocking call of files, lines, the
// keyboard and the clock goes through one of these two helpers, so a signal
// is looked at before anything is retried: SIGTERM and its kind end the program
// at the first signal, a Ctrl-Break or a hang-up cuts the wait short so the
// waiter can look at what changed, and once the program is ending a new signal
// only cuts the wait short (the first end counts).

#include <poll.h>
#include <termios.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "platform/signals.h"

namespace nodeguard::host {

// How a wait ended.
enum class WaitEnd { kReady, kTimeout, kSignal };

// Waits until one of the entries has one of its events (a hang-up or an error
// counts), a signal comes, or timeoutMs passes (-1: no limit; 0: a look only).
// The entries' revents are filled in. A signal that ends the program raises
// ProgramEnd here.
WaitEnd WaitForEvents(pollfd* entries, std::size_t count, int timeoutMs);

// Makes a system call, and makes it again when a signal interrupts it, after
// the signal has been acted on (which may end the program). Once the program is
// ending, a signal gives up instead: the EINTR result is given back.
template <class Call>
auto RetryAfterSignal(Call&& call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
    ActOnSignals();
    if (Ending() && SignalReceived()) {
      errno = EINTR;
      return result;
    }
  }
}

// Writes all the bytes, waiting while the descriptor is slow (one in non-blocking
// mode). A Ctrl-Break cuts the wait short, and so does a descriptor that went
// away; while the program ends, one that takes nothing for 2 s is given up.
void WriteAllWaiting(int fd, std::string_view bytes);

// Changes a terminal's settings at once (TCSANOW, so a terminal that stops
// reading cannot hold the change). A change never waits, so an interrupted one is
// simply made again; the signal is acted on by the next wait. False on failure.
bool SetTerminalSettings(int fd, const termios& settings);

}  // namespace nodeguard::host
