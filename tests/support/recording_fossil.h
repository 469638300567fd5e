#pragma once
// A FOSSIL driver for tests that keeps every register record it is given and
// plays a script: the answer of function 04h, the carrier per status call or
// until a number of bytes has gone out, and caller bytes that arrive at given
// status calls.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/fossil_interface.h"

namespace nodeguard::testing {

class RecordingFossil : public FossilInterrupt {
 public:
  void Int14(FossilRegs& regs) override;

  // Every record as the program handed it over, in order.
  std::vector<FossilRegs> calls;
  // The function numbers (AH) of the calls, in order.
  std::vector<int> Functions() const;
  // The bytes of every transmit call (function 01h), in order.
  std::string Transmitted() const;

  // Script.
  std::uint16_t initAnswer = 0x1954;
  // Carrier for the 1st, 2nd, ... status call; present once the list runs out.
  std::vector<bool> carrierByStatusCall;
  // The carrier drops once this many bytes have been transmitted.
  std::optional<std::size_t> carrierLostAfterBytes;
  // Caller bytes that arrive just before the given status call (1-based).
  std::multimap<int, std::uint8_t> arrivals;
  // Bytes already in the driver's input buffer.
  std::deque<std::uint8_t> input;

  int statusCalls = 0;

 private:
  bool Carrier() const;
  void Status(FossilRegs& regs);
};

}  // namespace nodeguard::testing
