/*
 * Signals are only noted in the handler, as atomic counters and flags plus a byte in a pipe, and
 * acted on later from ordinary code. A wait that polls the pipe wakes, and ActOnSignals empties it
 * and lets CheckTermination end the program. After BeginEnding the same notes no longer end
 * anything; they only cut waits short.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>

#include "common/program_end.h"
#include "platform/base/ending_signals.h"
#include "platform/fault_signals.h"

namespace nodeguard::host {
namespace {

std::atomic<int> interrupts{0};
std::atomic<int> endingSignal{0};
std::atomic<int> hangups{0};
std::atomic<bool> signalReceived{false};
std::atomic<bool> ending{false};
int wakePipe[2] = {-1, -1};
std::function<bool()> hangupTaker;
int endedBy = 0;

void OnSignal(int number) {
  // The write in NoteSignal may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  NoteSignal(number);
  errno = saved;
}

void MakeWakePipe() {
  if (wakePipe[0] >= 0 || pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) == 0) return;
  wakePipe[0] = wakePipe[1] = -1;
}

}  // namespace

void NoteSignal(int number) {
  if (number == SIGINT) {
    interrupts.fetch_add(1);
  } else if (number == SIGHUP) {
    hangups.fetch_add(1);
  } else {
    int none = 0;
    // Only the first ending signal is kept: SIGTERM followed by SIGQUIT still ends with 128 + 15 =
    // 143.
    endingSignal.compare_exchange_strong(none, number);
  }
  signalReceived.store(true);
  if (wakePipe[1] >= 0) {
    const char byte = 0;
    // Written after the flags, so a woken wait finds them set. A full pipe is readable already, so
    // the result does not matter.
    [[maybe_unused]] const auto n = write(wakePipe[1], &byte, 1);
  }
}

void InstallSignalHandlers() {
  MakeWakePipe();
  struct sigaction action {};
  action.sa_handler = OnSignal;
  // No SA_RESTART: a blocking call that a signal interrupts returns EINTR, and
  // the layer looks at the signal before it calls again.
  sigemptyset(&action.sa_mask);
  sigset_t handled;
  sigemptyset(&handled);
  ForEachEndingSignal([&](int number) {
    sigaction(number, &action, nullptr);
    sigaddset(&handled, number);
  });
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // Unblocked only once the handlers stand: a signal already pending then reaches OnSignal, not
  // its default action.
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
  InstallFaultHandlers();
}

void NoteBreak() { interrupts.fetch_add(1); }

bool BreakPending() { return interrupts.load() > 0; }

void CheckTermination() {
  if (ending) return;
  if (const int number = endingSignal.load()) {
    endedBy = number;
    EndProgram(ExitCodeOfSignal(number), EndReason::kSignal);
  }
  // Each SIGHUP is counted off before it is offered, so none is offered twice.
  while (hangups.load() > 0) {
    hangups.fetch_sub(1);
    if (!hangupTaker || !hangupTaker()) {
      endedBy = SIGHUP;
      EndProgram(ExitCodeOfSignal(SIGHUP), EndReason::kSignal);
    }
  }
}

int SignalThatEnded() { return endedBy; }

void ActOnSignals() {
  // Emptied before the check: a signal arriving in between leaves its byte to wake the next wait.
  DrainSignalWake();
  CheckTermination();
}

void SetHangupTaker(std::function<bool()> taker) { hangupTaker = std::move(taker); }

int SignalWakeFd() { return wakePipe[0]; }

void DrainSignalWake() {
  char bytes[64];
  if (wakePipe[0] >= 0)
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

void BeginEnding() { ending = true; }

bool Ending() { return ending; }

bool SignalReceived() { return signalReceived.load(); }

bool EndHurried() { return Ending() && SignalReceived(); }

bool WaitCutShort() { return BreakPending() || EndHurried(); }

bool ActOnInterruption() {
  ActOnSignals();
  return !EndHurried();
}

void ResetSignals() {
  interrupts = 0;
  endingSignal = 0;
  hangups = 0;
  signalReceived = false;
  ending = false;
  endedBy = 0;
  DrainSignalWake();
}

}  // namespace nodeguard::host
