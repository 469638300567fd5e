#include "notice/fossil_port.h"

#include "common/program_end.h"

namespace nodeguard {

bool RateCodeFor(std::uint16_t lineRate, std::uint16_t& rateCode) {
  switch (lineRate) {
    case 300: rateCode = 2; return true;
    case 1200: rateCode = 4; return true;
    case 2400: rateCode = 5; return true;
    case 4800: rateCode = 6; return true;
    case 9600: rateCode = 7; return true;
    case 19200: rateCode = 0; return true;
    default: return false;
  }
}

void FossilPort::Call(FossilFunction function) {
  fossilRegs_.set_ah(static_cast<std::uint8_t>(function));
  fossilRegs_.dx = static_cast<std::uint8_t>(comPort_);
  fossil_.Int14(fossilRegs_);
}

std::uint16_t FossilPort::FossilInit() {
  fossilRegs_.bx = kControlCRequest;
  // With BX = 4F50h ES:CX may point at a ^C flag byte that the driver counts up.
  // A 16-bit segment cannot address one of the program's own on this platform,
  // so ES:CX goes as 0:0, the null far pointer; the program never reads a ^C
  // flag either way.
  fossilRegs_.es = 0;
  fossilRegs_.cx = 0;
  Call(FossilFunction::kInitialise);
  return fossilRegs_.ax;
}

void FossilPort::FossilSetRate(std::uint16_t code) {
  // Bits 7-5 the speed code, bits 4-3 no parity, bit 2 one stop bit, bits 1-0
  // eight data bits.
  fossilRegs_.set_al(static_cast<std::uint8_t>(code * 32 + 3));
  Call(FossilFunction::kSetRate);
}

void FossilPort::FossilPutChar(std::uint8_t ch) {
  fossilRegs_.set_al(ch);
  Call(FossilFunction::kTransmit);
}

void FossilPort::FossilGetChar(std::uint8_t& ch) {
  Call(FossilFunction::kReceive);
  ch = fossilRegs_.al();
}

bool FossilPort::FossilInputReady() {
  Call(FossilFunction::kStatus);
  return (fossilRegs_.ah() & fossil_status::kInputWaiting) != 0;
}

bool FossilPort::FossilCarrier() {
  Call(FossilFunction::kStatus);
  return (fossilRegs_.al() & fossil_status::kCarrierDetect) != 0;
}

void FossilPort::FossilDeinit() { Call(FossilFunction::kDeinitialise); }

void FossilPort::FossilFlushOutput() { Call(FossilFunction::kFlushOutput); }

void FossilPort::FossilPurgeOutput() { Call(FossilFunction::kPurgeOutput); }

void FossilPort::FossilPurgeInput() { Call(FossilFunction::kPurgeInput); }

void FossilPort::FossilPutString(std::string_view text) {
  for (const char ch : text) FossilPutChar(static_cast<std::uint8_t>(ch));
}

void FossilPort::OpenCallerLine(std::uint16_t lineRate) {
  if (FossilInit() != kFossilSignature) NoDriver();
  // A speed without a code leaves the line at the speed the driver already has.
  if (RateCodeFor(lineRate, rateCode_)) FossilSetRate(rateCode_);
  FossilPurgeInput();
  FossilPurgeOutput();
}

void FossilPort::NoDriver() {
  console_.ConsoleWriteLine("");
  console_.ConsoleWriteLine("An error has occured while trying to access the Fossil Driver!");
  console_.ConsoleWriteLine("");
  console_.ConsoleWriteLine("Aborting Nodeguard Program ...");
  EndProgram(0, EndReason::kNoDriver);
}

void FossilPort::WatchCarrier() {
  if (LineOpen() && !FossilCarrier()) CarrierLost();
}

void FossilPort::CarrierLost() {
  console_.SetTextColour(14);
  console_.ConsoleWriteLine("[[[ CARRIER DROPPED ]]] Returning to system....");
  console_.ConsoleWriteLine("");
  // No flush: output still held by the driver is not waited for.
  if (LineOpen()) FossilDeinit();
  EndProgram(0, EndReason::kCarrierLost);
}

}  // namespace nodeguard
