#pragma once
// The host's clock: local wall-clock time and real pauses, and the wall clock in
// milliseconds for the layer's own use.

#include <functional>

#include "common/clock.h"

namespace nodeguard::host {

class HostClock : public Clock {
 public:
  // `pause` sleeps for the milliseconds given (the host's waits).
  explicit HostClock(std::function<void(unsigned)> pause);

  TimeOfDay Now() override;
  void PauseMs(unsigned milliseconds) override;

 private:
  std::function<void(unsigned)> pause_;
};

// The local time of day of a wall-clock instant, with hundredths.
TimeOfDay LocalTimeOfDay(long long seconds, long nanoseconds);

// CLOCK_REALTIME in milliseconds: the clock the inactivity timeout counts by,
// and so the one a stalled line is timed by.
long long WallClockMs();

}  // namespace nodeguard::host
