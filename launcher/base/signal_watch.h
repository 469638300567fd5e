#pragma once
// The signals lockdoor acts on, taken as events rather than by handlers: SIGHUP,
// SIGTERM and SIGINT end the door, and so does every other signal that would end
// lockdoor but for a fault's (SIGQUIT, SIGUSR1, SIGALRM, the real-time ones, ...):
// those of them that were not ignored when lockdoor started; an ignored one stays
// ignored, for lockdoor and the programs it starts;
// SIGCHLD wakes the waits for the programs it started. They are blocked and read
// from a signalfd. SIGTTOU is blocked too, so that lockdoor may write to, and take
// back, a terminal whose foreground it has given to the door. SIGPIPE is ignored:
// a closed standard error must not end lockdoor while it holds the lock.
//
// Every program lockdoor starts gets the signal mask and the SIGPIPE and SIGCHLD
// handling that lockdoor itself was started with.

#include <poll.h>
#include <signal.h>

#include <optional>
#include <span>

#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {

class SignalWatch {
 public:
  SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // False when the signals cannot be watched; lockdoor must not go on then.
  [[nodiscard]] bool Ready() const { return static_cast<bool>(fd_); }

  // Waits until a watched signal arrives, one of `also` has an event it asks
  // for, or `timeoutMs` passes (-1: no limit). The events seen are left in `also`.
  void Wait(int timeoutMs, std::span<pollfd> also = {});

  // Takes the signals that have arrived since the last wait, without waiting.
  void TakeArrived();

  // The first ending signal that has arrived, if any.
  std::optional<int> EndSignal() const { return endSignal_; }

  // For a forked child before exec: puts back lockdoor's start-up signal state.
  // Uses only async-signal-safe calls.
  void RestoreInChild() const;

 private:
  host::UniqueFd fd_;
  sigset_t startMask_{};
  struct sigaction startPipe_ {};
  struct sigaction startChild_ {};
  std::optional<int> endSignal_;
};

}  // namespace nodeguard::launcher
