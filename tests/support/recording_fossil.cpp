/*
 * Answers driver calls from a script: Int14 stores a copy of the incoming registers and then
 * overwrites them with the reply for the function in AH. Functions and Transmitted are worked out
 * from those stored requests each time they are called. The carrier rule reads Transmitted as
 * well, so the bytes sent so far decide what a later status call reports.
 */
#include "tests/support/recording_fossil.h"

namespace nodeguard::testing {

std::vector<int> RecordingFossil::Functions() const {
  std::vector<int> functions;
  for (const auto& regs : calls) functions.push_back(regs.ah());
  return functions;
}

std::string RecordingFossil::Transmitted() const {
  std::string bytes;
  for (const auto& regs : calls)
    if (regs.ah() == 0x01) bytes += static_cast<char>(regs.al());
  return bytes;
}

bool RecordingFossil::Carrier() const {
  // Tested before the list, so a true entry there cannot bring the carrier back once the byte
  // limit is reached. A limit of 0 means no carrier from the first status call on.
  if (carrierLostAfterBytes && Transmitted().size() >= *carrierLostAfterBytes) return false;
  // Status has already counted the current call, so call 1 reads entry 0.
  const auto index = static_cast<std::size_t>(statusCalls - 1);
  return index >= carrierByStatusCall.size() || carrierByStatusCall[index];
}

void RecordingFossil::Status(FossilRegs& regs) {
  ++statusCalls;
  const auto [first, last] = arrivals.equal_range(statusCalls);
  // Queued before the line status is built, so the same call already reports them as waiting
  // input.
  for (auto it = first; it != last; ++it) input.push_back(it->second);
  // AH: line status, bit 0 input waiting, bits 5-6 transmitter empty.
  // AL: modem status, bit 7 carrier detect, bit 3 always set by FOSSIL drivers.
  const std::uint8_t line = static_cast<std::uint8_t>(0x60 | (input.empty() ? 0 : 0x01));
  const std::uint8_t modem = static_cast<std::uint8_t>(0x08 | (Carrier() ? 0x80 : 0));
  regs.ax = static_cast<std::uint16_t>(line << 8 | modem);
}

void RecordingFossil::Int14(FossilRegs& regs) {
  calls.push_back(regs);
  switch (regs.ah()) {
    case 0x04:
      regs.ax = initAnswer;
      regs.bx = 0x051B;  // revision 5, highest function 1Bh
      break;
    case 0x00:
    case 0x01:
      regs.ax = 0x6088;  // the port status these functions give back
      break;
    case 0x02:
      if (input.empty()) {
        regs.ax = 0x0000;
      } else {
        regs.ax = input.front();
        input.pop_front();
      }
      break;
    case 0x03:
      Status(regs);
      break;
    case 0x0A:
      input.clear();
      break;
    default:
      break;
  }
}

}  // namespace nodeguard::testing
