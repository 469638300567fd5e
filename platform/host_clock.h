#pragma once
// The host's clock: local wall-clock time and real pauses. Reading the time is
// also where the key wait loop idles: the loop asks for the time on every pass,
// so a short wait here for the keyboard or the line keeps a waiting program near
// no processor time while a key or the due second is still seen within a few ms.

#include <poll.h>

#include <functional>
#include <vector>

#include "common/clock.h"

namespace nodeguard::host {

// What the clock needs from the keyboard and the line, given as functions so the
// clock knows neither.
struct IdleHooks {
  // True when input is already buffered (a key, bytes from the line): no wait then.
  std::function<bool()> inputReady;
  // Sends the line's held output before any wait.
  std::function<void()> flushHeld;
  // Adds the descriptors whose readiness ends an idle wait.
  std::function<void(std::vector<pollfd>&)> addWaitDescriptors;
};

class HostClock : public Clock {
 public:
  explicit HostClock(IdleHooks hooks);

  TimeOfDay Now() override;
  void PauseMs(unsigned milliseconds) override;

 private:
  void IdleWait();

  IdleHooks hooks_;
};

// The local time of day of a wall-clock instant, with hundredths.
TimeOfDay LocalTimeOfDay(long long seconds, long nanoseconds);

}  // namespace nodeguard::host
