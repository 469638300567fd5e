#pragma once
// The signals that end a program of the package from outside, as every program
// takes them: each ends the run through its one exit, everything given back,
// with the exit code a shell gives a process a signal killed, 128 + its number.
// The faults a process raises itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS) are no such end: nothing more can be run safely then
// (platform/fault_signals.h). SIGPIPE and SIGXFSZ are each program's own:
// lockstamp and lockbanr ignore both (a broken line is a lost carrier, a write
// past the file-size limit error 101); lockdoor ignores SIGPIPE and ends at
// SIGXFSZ like at the others.

#include <csignal>
#include <string>

namespace nodeguard::host {

// SIGHUP, SIGINT and SIGTERM first: each program gives those a meaning of its
// own (a hang-up, a Ctrl-Break).
inline constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGTERM, SIGQUIT, SIGUSR1,
                                         SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU,
                                         SIGIO,   SIGPWR,    SIGSTKFLT};

// Calls `each` with every ending signal: the list, then the real-time signals
// (their numbers are the C library's, not constants).
template <class Each>
void ForEachEndingSignal(Each each) {
  for (const int number : kEndingSignals) each(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) each(number);
}

// The exit code of a run that signal `number` ended: 128 + the number.
constexpr int ExitCodeOfSignal(int number) { return 128 + number; }

// "SIGTERM"; "signal 99" for a number without a name.
std::string SignalName(int number);

}  // namespace nodeguard::host
