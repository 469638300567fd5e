#pragma once
// What the key wait does between two of its passes. On a PC the passes follow
// each other without pause. A host that can sleep until something the next pass
// looks at may have changed (a key, a byte from the caller, a hang-up, a
// signal) sleeps here instead, so that waiting costs no processor time while
// nothing is seen later than a spinning loop would have seen it.

#include <cstdint>

namespace nodeguard {

class IdleWait {
 public:
  virtual ~IdleWait() = default;
  // Returns once something the next pass looks at may have changed, at once
  // when something already has, and at the latest after `longestMs`
  // milliseconds, when the pass's clock test may give another answer.
  virtual void Idle(std::uint32_t longestMs) = 0;
};

}  // namespace nodeguard
