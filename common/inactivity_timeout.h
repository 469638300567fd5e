#pragma once
// How long lockbanr's key wait waits for a key before it gives up: the wait, its
// timeout message and the sysop's log all go by it.

#include <cstdint>

namespace nodeguard {

// Minutes without a key before the wait gives up.
inline constexpr std::int16_t kInactivityMinutes = 2;

}  // namespace nodeguard
