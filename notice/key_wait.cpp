#include "notice/key_wait.h"

#include "common/program_end.h"

namespace nodeguard {

std::int16_t ElapsedMinutes(const TimeOfDay& start, const TimeOfDay& now) {
  auto elapsed = static_cast<std::int16_t>(now.minute - start.minute);
  if (now.minute < start.minute) elapsed += 60;
  if (now.second < start.second) elapsed -= 1;
  return elapsed;
}

std::uint32_t MsUntilTimeoutDue(const TimeOfDay& start, const TimeOfDay& now) {
  // The figure is worked out from the minute and second alone, so it repeats
  // every hour; it reaches the timeout when the clock's minute and second are
  // the start's, that many minutes on.
  constexpr int kHour = 3600;
  const int due = ((start.minute + kInactivityMinutes) % 60) * 60 + start.second;
  const int at = now.minute * 60 + now.second;
  const int seconds = ((due - at) % kHour + kHour) % kHour;
  if (seconds == 0) return 0;
  return static_cast<std::uint32_t>(seconds * 1000 - now.hundredths * 10);
}

std::uint8_t KeyWait::TakeLocalKey(std::uint8_t waitKey) {
  if (!console_.KeyWaiting()) return waitKey;
  // A local key replaces a caller's character read in the same pass.
  waitKey = console_.ReadKeyCode();
  if (waitKey == 0) console_.ReadKeyCode();  // the scan code of an extended key, dropped
  return waitKey;
}

void KeyWait::WaitForKey() {
  std::uint8_t waitKey = 0;
  const TimeOfDay start = clock_.Now();
  // The passes follow each other without a pause of their own; between two of
  // them the host sleeps until something the next pass looks at may change.
  for (;;) {
    port_.WatchCarrier();
    if (port_.LineOpen()) {
      if (port_.FossilInputReady())
        port_.FossilGetChar(waitKey);
      else
        waitKey = 0;
    }
    waitKey = TakeLocalKey(waitKey);
    const TimeOfDay now = clock_.Now();
    // Equality: the figure stays 2 through the whole third minute.
    if (ElapsedMinutes(start, now) == kInactivityMinutes) InactivityTimeout();
    if (waitKey != 0 && waitKey != '-') return;
    idle_.Idle(MsUntilTimeoutDue(start, now));
  }
}

void KeyWait::InactivityTimeout() {
  output_.SendLine("");
  output_.SendLine("");
  output_.SendBell();
  output_.SendBell();
  output_.SendBell();
  output_.SendLine("\xFE Keyboard 2 Minute Inactivity Timeout!");
  output_.SendLine("");
  output_.SendText("\xFE Returning to System...");
  console_.PauseMs(2000);
  if (port_.LineOpen()) {
    port_.FossilFlushOutput();
    port_.FossilDeinit();
  }
  EndProgram(0, EndReason::kTimedOut);
}

}  // namespace nodeguard
