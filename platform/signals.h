#pragma once
// The host's signals as the programs meet them. SIGINT is the console's
// Ctrl-Break. SIGHUP is the caller's line hanging up while a line is open, and
// otherwise ends the program. Every other signal that would end the process
// (SIGTERM, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals and the
// like) ends it through the program's one exit path, so the terminal and the
// line are given back, with exit code 128 + the signal number. SIGPIPE and
// SIGXFSZ are ignored: a broken line shows up as a write error (a lost carrier)
// and a write over the file-size limit as a short write (error 101). The
// signals of a fault give the terminal and the line back and end the process by
// their default action (platform/fault_signals.h).

#include <functional>

namespace nodeguard::host {

// Installs the handlers, those of the faults too; also makes sure none of these
// signals is blocked.
void InstallSignalHandlers();

// The Ctrl-Break: a SIGINT, or a Ctrl-C that the keyboard decoded. Once noted it
// stays pending until the console acts on it, which ends the program; every
// wait of the layer returns at once while one is pending.
void NoteBreak();
bool BreakPending();

// Ends the program (ProgramEnd, 128 + signal) on a pending ending signal, or on
// a pending SIGHUP that the hang-up taker did not take. Once the program is
// ending (BeginEnding), it ends nothing: the first end counts.
void CheckTermination();

// The signal that ended the program through CheckTermination; 0 when none did.
int SignalThatEnded();

// Takes the wake descriptor's bytes, then CheckTermination. Every wait of the
// layer calls it when a signal has woken or interrupted it.
void ActOnSignals();

// Offered each SIGHUP; returns true when an open line takes it as a hang-up.
void SetHangupTaker(std::function<bool()> taker);

// A descriptor that becomes readable when a signal arrives, for waits to poll.
int SignalWakeFd();

// Empties the wake descriptor after a wait has seen it.
void DrainSignalWake();

// The program has reached its exit path and is giving the terminal and the line
// back: from now on a signal cuts a wait short instead of ending the program.
void BeginEnding();
bool Ending();

// True once any of the handled signals has come. While the program ends, a
// wait gives up when one has: an end that a signal asked for is not held up by
// a line or a terminal that takes its time.
bool SignalReceived();

// The program is ending and a signal has come (Ending and SignalReceived): no
// wait, and no call a signal interrupted, holds the end up any longer.
bool EndHurried();

// A wait is cut short and not made again: a Ctrl-Break is pending (the console
// acts on it), or the end is hurried.
bool WaitCutShort();

// The programs' rule for a call that a signal interrupted (RetryAfterSignal):
// the signal is acted on first, which may end the program; false, the call
// given up, once the end is hurried.
bool ActOnInterruption();

// For tests: as if the signal had been delivered (the handler's own work).
void NoteSignal(int number);
// For tests: forgets every pending signal and leaves the ending state.
void ResetSignals();

}  // namespace nodeguard::host
