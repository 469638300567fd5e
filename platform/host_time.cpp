/*
 * Reads a host clock as whole milliseconds.
 */
#include "platform/host_time.h"

#include <time.h>

namespace nodeguard::host {
namespace {

long long Milliseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  // Cuts the fraction: 2 s and 1'999'999 ns give 2'001.
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

}  // namespace

long long WallClockMs() { return Milliseconds(CLOCK_REALTIME); }

long long SteadyClockMs() { return Milliseconds(CLOCK_MONOTONIC); }

}  // namespace nodeguard::host
