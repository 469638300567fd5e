#pragma once
// The one retry after a signal. A system call that a signal interrupts (EINTR)
// is made again once the program has looked at the signal, by the rule of its
// own signal handling: lockbanr and lockstamp act on it first (a SIGTERM ends
// them there, at the first signal), while lockdoor takes its signals from a
// signalfd, so that only a stop and a continue can interrupt one of its calls
// and the call is simply made again.

#include <cerrno>

namespace nodeguard::host {

// Looks at the signal that interrupted a call, and may end the program there.
// True: the call is made again; false: it gives up, with its EINTR result.
using SignalRule = bool (*)();

// The rule for a call that never waits (the signal is acted on by the next
// wait), and for a program whose signals are blocked and read from a
// descriptor: the call is made again at once.
inline bool RetryAtOnce() { return true; }

// Makes the call, and makes it again while a signal interrupts it and `rule`
// lets it be made again. For calls that give -1 and errno on failure.
template <class Call>
auto RetryAfterSignal(SignalRule rule, Call&& call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
    if (!rule()) {
      errno = EINTR;
      return result;
    }
  }
}

}  // namespace nodeguard::host
