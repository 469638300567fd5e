#pragma once
// The time a launcher's wait counts by: the steady clock's, or a test's own.

#include <chrono>
#include <functional>

namespace nodeguard::launcher {

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

}  // namespace nodeguard::launcher
