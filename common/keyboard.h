#pragma once
// The local keyboard as the PC firmware gives it: a queue of key codes, where an
// extended key (a function or cursor key) is a 0 followed by its scan code, and a
// Ctrl-Break that is noted apart from the queue.

#include <cstdint>
#include <optional>

namespace nodeguard {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key code waits; nothing is consumed.
  virtual bool KeyWaiting() = 0;
  // Blocks until a key code waits or a Ctrl-Break is noted; nullopt for the break.
  virtual std::optional<std::uint8_t> WaitKey() = 0;
  // True once a Ctrl-Break has been noted.
  virtual bool BreakPending() = 0;
  // Drops every waiting key code.
  virtual void DropWaitingKeys() = 0;
};

}  // namespace nodeguard
