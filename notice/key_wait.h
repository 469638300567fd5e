#pragma once
// The wait for a key after the busy notice, with the carrier watched on every
// pass and the program ended after two minutes without a key.

#include <cstdint>

#include "common/clock.h"
#include "common/idle_wait.h"
#include "common/inactivity_timeout.h"
#include "common/local_console.h"
#include "notice/dual_output.h"
#include "notice/fossil_port.h"

namespace nodeguard {

// Whole minutes between two clock readings as the wait counts them: from the
// minute and second only, the hour left out.
std::int16_t ElapsedMinutes(const TimeOfDay& start, const TimeOfDay& now);

// Milliseconds from the reading `now` to the next instant at which the figure
// reaches the timeout, if the clock runs on: the longest the wait may sleep
// between two passes without seeing the timeout late.
std::uint32_t MsUntilTimeoutDue(const TimeOfDay& start, const TimeOfDay& now);

class KeyWait {
 public:
  KeyWait(LocalConsole& console, Clock& clock, IdleWait& idle, FossilPort& port,
          DualOutput& output)
      : console_(console), clock_(clock), idle_(idle), port_(port), output_(output) {}

  // Returns once the caller or the local operator has typed a key other than
  // 0 or "-"; ends the program on timeout or a lost carrier.
  void WaitForKey();

  // Tells both sides that the wait has given up, releases the line and ends the
  // program with exit code 0.
  [[noreturn]] void InactivityTimeout();

 private:
  std::uint8_t TakeLocalKey(std::uint8_t waitKey);

  LocalConsole& console_;
  Clock& clock_;
  IdleWait& idle_;
  FossilPort& port_;
  DualOutput& output_;
};

}  // namespace nodeguard
