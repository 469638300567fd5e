#pragma once
// The waits of the local console and the key wait on the host: the pauses of
// PauseMs and the idle wait between two passes of the key wait. Before either
// sleeps, what is pending goes out: the screen's changes in one write, and
// every byte the line holds. While it sleeps, keys typed at the terminal are
// taken into the keyboard's queue as the PC's keyboard buffer would take them.
// The watch on the wall clock starts with the first wait of either kind: a run
// that never waits (lockstamp's normal run) makes no timer.

#include <time.h>

#include <cstdint>
#include <functional>

#include "common/idle_wait.h"
#include "platform/base/unique_fd.h"
#include "platform/fossil_driver.h"
#include "platform/terminal_keyboard.h"

namespace nodeguard::host {

class ConsoleWaits : public IdleWait {
 public:
  ConsoleWaits(TerminalKeyboard& keyboard, FossilDriver& driver, std::function<void()> flushScreen);

  // Sleeps that long; a Ctrl-Break ends the pause at once. The end is a timer on
  // the steady clock: poll's own timeout may run late by a thousandth of it (the
  // kernel's slack), a whole millisecond in a second's pause.
  void Pause(unsigned milliseconds);

  // Sleeps until a key, a byte on the line (at its pace), a hang-up, a signal,
  // a change of the wall clock, or longestMs.
  void Idle(std::uint32_t longestMs) override;

  // Sends the screen's changes and the line's held bytes.
  void SendPending();

 private:
  void StartClockWatch();
  void WatchClock();
  // Sets the pause timer to go off at `end` (CLOCK_MONOTONIC); false where the
  // host has no such timer, and the pause is poll's timeout alone.
  bool SetPauseTimer(const timespec& end);

  TerminalKeyboard& keyboard_;
  FossilDriver& driver_;
  std::function<void()> flushScreen_;
  // Readable when the wall clock is set, so that the key wait looks at the
  // clock again at once; empty where the host has no such timer.
  UniqueFd clockSet_;
  bool clockWatchStarted_ = false;
  // Readable when a pause is over; made at the first pause.
  UniqueFd pauseTimer_;
};

}  // namespace nodeguard::host
