#pragma once
// The host's two clocks, in milliseconds.

namespace nodeguard::host {

// CLOCK_REALTIME: the time of day, which the inactivity timeout counts by.
long long WallClockMs();

// CLOCK_MONOTONIC: pauses, bounded waits, the pace of a line's input.
long long SteadyClockMs();

}  // namespace nodeguard::host
