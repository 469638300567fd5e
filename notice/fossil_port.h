#pragma once
// The program's layer over the FOSSIL driver: one wrapper per driver function it
// uses, all sharing one register record, and the opening, carrier watch and
// carrier-loss exit of the caller's line.

#include <cstdint>
#include <string_view>

#include "common/fossil_interface.h"
#include "common/local_console.h"

namespace nodeguard {

// The speed code of the set-baud-rate byte for a line speed; false for a speed
// the driver has no code for.
bool RateCodeFor(std::uint16_t lineRate, std::uint16_t& rateCode);

class FossilPort {
 public:
  FossilPort(FossilInterrupt& fossil, LocalConsole& console, std::int16_t comPort)
      : fossil_(fossil), console_(console), comPort_(comPort) {}

  std::uint16_t FossilInit();
  void FossilSetRate(std::uint16_t code);
  void FossilPutChar(std::uint8_t ch);
  void FossilGetChar(std::uint8_t& ch);
  bool FossilInputReady();
  bool FossilCarrier();
  void FossilDeinit();
  void FossilFlushOutput();
  void FossilPurgeOutput();
  void FossilPurgeInput();
  // Sends the text one transmit call per byte; an empty text makes no call.
  void FossilPutString(std::string_view text);

  // Initialises the driver for the port, sets the speed and empties both
  // buffers; ends the program with exit code 0 when no driver answers.
  void OpenCallerLine(std::uint16_t lineRate);
  // Returns only while the carrier is present or there is no line.
  void WatchCarrier();
  // The exit taken when the caller has hung up.
  [[noreturn]] void CarrierLost();

  std::int16_t comPort() const { return comPort_; }
  bool LineOpen() const { return comPort_ != -1; }
  std::uint16_t rateCode() const { return rateCode_; }

 private:
  // Sets AH and DX, the two registers every call carries, and raises the interrupt.
  void Call(FossilFunction function);
  [[noreturn]] void NoDriver();

  FossilInterrupt& fossil_;
  LocalConsole& console_;
  std::int16_t comPort_;
  std::uint16_t rateCode_ = 0;
  FossilRegs fossilRegs_;
};

}  // namespace nodeguard
