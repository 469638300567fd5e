/*
 * Scripts the keyboard and the clock for console tests, so that key waits and pauses take no real
 * time.
 */
#include "tests/support/fake_console.h"

namespace nodeguard::testing {

std::optional<std::uint8_t> FakeKeyboard::WaitKey() {
  ++reads;
  // A pending break wins over queued keys, which stay in the queue.
  if (breakPending) return std::nullopt;
  if (keys.empty()) return std::uint8_t{0x0D};  // a blocking read in a test: a key arrives
  const auto key = keys.front();
  keys.pop_front();
  return key;
}

TimeOfDay FakeClock::Now() {
  ++reads;
  if (onRead) onRead(reads);
  const long dayMs = 24L * 3600 * 1000;
  // The second modulo brings a negative time into the day before: -10 ms reads as 23:59:59.99.
  const long ms = ((nowMs % dayMs) + dayMs) % dayMs;
  return TimeOfDay{static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                   static_cast<int>(ms / 1000 % 60), static_cast<int>(ms / 10 % 100)};
}

void FakeClock::PauseMs(unsigned milliseconds) {
  pauses.push_back(milliseconds);
  nowMs += milliseconds;
}

void FakeClock::Set(int hour, int minute, int second, int hundredths) {
  nowMs = ((hour * 60L + minute) * 60 + second) * 1000 + hundredths * 10L;
}

void FakeClock::AdvanceMs(long milliseconds) { nowMs += milliseconds; }

}  // namespace nodeguard::testing
