#pragma once
// The one way the layer waits. Every wait of files, lines, the keyboard and the
// clock goes through WaitForEvents, and every blocking call is made through
// RetryAfterSignal (platform/base/retry.h) with the rule ActOnInterruption, so a
// signal is looked at before anything is retried: SIGTERM and its kind end the
// program at the first signal, a Ctrl-Break or a hang-up cuts the wait short so
// the waiter can look at what changed, and once the program is ending a new
// signal only cuts the wait short (the first end counts).

#include <poll.h>

#include <cstddef>
#include <string_view>

#include "platform/base/retry.h"
#include "platform/signals.h"

namespace nodeguard::host {

// How a wait ended.
enum class WaitEnd { kReady, kTimeout, kSignal };

// Waits until one of the entries has one of its events (a hang-up or an error
// counts), a signal comes, or timeoutMs passes (-1: no limit; 0: a look only).
// The entries' revents are filled in. A signal that ends the program raises
// ProgramEnd here.
WaitEnd WaitForEvents(pollfd* entries, std::size_t count, int timeoutMs);

// Writes all the bytes, waiting while the descriptor is slow (one in non-blocking
// mode). A Ctrl-Break cuts the wait short, and so does a descriptor that went
// away; while the program ends, one that takes nothing for 2 s is given up.
void WriteAllWaiting(int fd, std::string_view bytes);

}  // namespace nodeguard::host
