/*
 * Sleeps in poll, either for a fixed pause or between two passes of the key wait. Both waits first
 * act on a pending termination signal, start the clock watch if need be and send pending output.
 * The keyboard's entry comes first in either wait, and what poll reports for it goes back to the
 * keyboard. Only the idle wait also watches the clock timer and the open lines, so a clock change
 * during a pause stays readable until the next idle wait.
 */
#include "platform/console_waits.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/base/system_calls.h"
#include "platform/host_wait.h"
#include "platform/signals.h"

namespace nodeguard::host {

ConsoleWaits::ConsoleWaits(TerminalKeyboard& keyboard, FossilDriver& driver,
                           std::function<void()> flushScreen)
    : keyboard_(keyboard), driver_(driver), flushScreen_(std::move(flushScreen)) {}

void ConsoleWaits::StartClockWatch() {
  if (clockWatchStarted_) return;
  // Set before the attempt, so a host that refuses the timer is not asked again at each wait.
  clockWatchStarted_ = true;
  WatchClock();
}

void ConsoleWaits::WatchClock() {
  // A timer on the wall clock, set far ahead with TFD_TIMER_CANCEL_ON_SET: it
  // fires, with ECANCELED, only when somebody sets the clock.
  if (!clockSet_) clockSet_.Reset(Sys().TimerFdCreate(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!clockSet_) return;
  itimerspec farAhead{};
  farAhead.it_value.tv_sec = 0x7FFFFFFF;
  if (Sys().TimerFdSetTime(clockSet_.Get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farAhead,
                            nullptr) != 0)
    clockSet_.Reset();
}

void ConsoleWaits::SendPending() {
  if (flushScreen_) flushScreen_();
  driver_.FlushHeld();
}

bool ConsoleWaits::SetPauseTimer(const timespec& end) {
  if (!pauseTimer_)
    pauseTimer_.Reset(Sys().TimerFdCreate(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!pauseTimer_) return false;
  itimerspec at{};
  at.it_value = end;
  // Setting the timer also clears an expiry nobody read, so a pause cut short by Ctrl-Break cannot
  // end the next one early.
  if (Sys().TimerFdSetTime(pauseTimer_.Get(), TFD_TIMER_ABSTIME, &at, nullptr) == 0) return true;
  pauseTimer_.Reset();
  return false;
}

void ConsoleWaits::Pause(unsigned milliseconds) {
  CheckTermination();
  StartClockWatch();
  SendPending();
  using Steady = std::chrono::steady_clock;  // CLOCK_MONOTONIC
  const auto end = Steady::now() + std::chrono::milliseconds(milliseconds);
  const auto sinceStart = end.time_since_epoch();
  // An end at 12.345 s becomes 12 in tv_sec and 345,000,000 in tv_nsec.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceStart);
  const timespec endAt{static_cast<time_t>(seconds.count()),
                       static_cast<long>(std::chrono::nanoseconds(sinceStart - seconds).count())};
  const bool timed = SetPauseTimer(endAt);
  for (;;) {
    if (BreakPending()) return;
    // Rounded up: with 0.4 ms left, rounding down would give 0 and end the pause too soon.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Steady::now()).count();
    if (left <= 0) return;
    pollfd entries[2] = {keyboard_.WaitEntry(), pollfd{timed ? pauseTimer_.Get() : -1, POLLIN, 0}};
    // With the timer, poll's timeout is only a backstop, a millisecond past the end.
    const WaitEnd woke = WaitForEvents(entries, 2, static_cast<int>(timed ? left + 1 : left));
    if (woke != WaitEnd::kReady) continue;
    keyboard_.AfterWait(entries[0].revents);
    if (entries[1].revents) {
      std::uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t n = Sys().Read(pauseTimer_.Get(), &expirations, sizeof expirations);
      return;
    }
  }
}

void ConsoleWaits::Idle(std::uint32_t longestMs) {
  CheckTermination();
  StartClockWatch();
  SendPending();
  if (BreakPending() || keyboard_.Buffered() || driver_.NewsForThePass()) return;
  // Capped at the largest int: 0xFFFFFFFF would otherwise become -1, which poll takes as no limit.
  int timeoutMs = static_cast<int>(std::min<std::uint32_t>(longestMs, 0x7FFFFFFF));
  if (const int escape = keyboard_.WaitLimitMs(); escape >= 0) timeoutMs = std::min(timeoutMs, escape);
  std::vector<pollfd> entries{keyboard_.WaitEntry(), pollfd{clockSet_.Get(), POLLIN, 0}};
  // The lines' entries go after the first two, whose indexes stay fixed.
  driver_.AddWaitEntries(entries, timeoutMs);
  if (WaitForEvents(entries.data(), entries.size(), timeoutMs) == WaitEnd::kTimeout) {
    // Needed on a timeout too: the driver drops the entry positions it noted for this wait.
    driver_.AfterWait(entries);
    return;
  }
  keyboard_.AfterWait(entries[0].revents);
  if (entries[1].revents) {
    // The read says ECANCELED and clears the timer; it is set again for the next change.
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = Sys().Read(clockSet_.Get(), &expirations, sizeof expirations);
    WatchClock();
  }
  driver_.AfterWait(entries);
}

}  // namespace nodeguard::host
