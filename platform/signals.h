#pragma once
// The host's signals as the programs meet them. SIGINT is the console's
// Ctrl-Break; SIGHUP is the caller's line hanging up while a line is open, and
// otherwise ends the program like SIGTERM, with exit code 128 + the signal number.
// SIGPIPE is ignored: a closed line shows up as a write error instead.

#include <functional>

namespace nodeguard::host {

void InstallSignalHandlers();

// True once for each SIGINT received.
bool TakeInterrupt();

// Ends the program (ProgramEnd, 128 + signal) on a pending SIGTERM, or on a
// pending SIGHUP that the hang-up taker did not take. Every stand-in calls it on
// each entry, so a signal takes effect at the program's next platform call.
void CheckTermination();

// Offered each SIGHUP; returns true when an open line takes it as a hang-up.
void SetHangupTaker(std::function<bool()> taker);

// A descriptor that becomes readable when a signal arrives, for waits to poll.
int SignalWakeFd();

// Empties the wake descriptor after a wait has seen it.
void DrainSignalWake();

}  // namespace nodeguard::host
