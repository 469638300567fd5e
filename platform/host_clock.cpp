/*
 * Turns CLOCK_REALTIME into a local time of day or a count of milliseconds, and hands pauses to
 * the callback given at construction.
 */
#include "platform/host_clock.h"

#include <time.h>

#include <utility>

#include "platform/signals.h"

namespace nodeguard::host {

TimeOfDay LocalTimeOfDay(long long seconds, long nanoseconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&when, &local);
  // A hundredth is 10,000,000 ns, and the division cuts: 987,654,321 ns gives 98, never 99.
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(nanoseconds / 10'000'000)};
}

HostClock::HostClock(std::function<void(unsigned)> pause) : pause_(std::move(pause)) {}

TimeOfDay HostClock::Now() {
  CheckTermination();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return LocalTimeOfDay(now.tv_sec, now.tv_nsec);
}

void HostClock::PauseMs(unsigned milliseconds) { pause_(milliseconds); }

long long WallClockMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

}  // namespace nodeguard::host
