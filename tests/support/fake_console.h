#pragma once
// Fakes for the local console's platform: a scripted keyboard and a clock that
// moves only when the test moves it (pauses move it by their length).

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/idle_wait.h"
#include "common/keyboard.h"
#include "common/local_console.h"
#include "common/screen_model.h"

namespace nodeguard::testing {

class FakeKeyboard : public Keyboard {
 public:
  void Press(std::uint8_t code) { keys.push_back(code); }
  void PressExtended(std::uint8_t scan) {
    keys.push_back(0);
    keys.push_back(scan);
  }
  bool KeyWaiting() override { return !keys.empty(); }
  std::optional<std::uint8_t> WaitKey() override;
  bool BreakPending() override { return breakPending; }
  void DropWaitingKeys() override { keys.clear(); }

  std::deque<std::uint8_t> keys;
  bool breakPending = false;
  int reads = 0;
};

class FakeClock : public Clock {
 public:
  TimeOfDay Now() override;
  void PauseMs(unsigned milliseconds) override;

  void Set(int hour, int minute, int second, int hundredths = 0);
  void AdvanceMs(long milliseconds);

  long nowMs = 0;                  // milliseconds since midnight
  std::vector<unsigned> pauses;    // every pause asked for, in order
  int reads = 0;
  // Called on every Now() before the time is read; tests use it to script arrivals.
  std::function<void(int read)> onRead;
};

// The idle wait between two passes of the key wait: returns at once, keeping
// what it was asked for.
class FakeIdle : public IdleWait {
 public:
  void Idle(std::uint32_t longestMs) override { waits.push_back(longestMs); }
  std::vector<std::uint32_t> waits;
};

// A console on a fresh screen model, started as on a PC at the top left in light grey on black.
struct ConsoleRig {
  ConsoleRig() { screen.StartAt(1, 1, 0x07); }
  ScreenModel screen;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeIdle idle;
  LocalConsole console{screen, keyboard, clock};
};

}  // namespace nodeguard::testing
