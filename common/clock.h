#pragma once
// The time of day and pauses, behind an interface so that tests can set the time.

namespace nodeguard {

struct TimeOfDay {
  int hour = 0;        // 0-23
  int minute = 0;      // 0-59
  int second = 0;      // 0-59
  int hundredths = 0;  // 0-99
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The time of day, all four fields read in one call.
  virtual TimeOfDay Now() = 0;
  // Returns after about that many milliseconds; 0 returns at once.
  virtual void PauseMs(unsigned milliseconds) = 0;
};

}  // namespace nodeguard
