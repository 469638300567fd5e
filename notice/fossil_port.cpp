#include "notice/fossil_port.h"

#include "common/program_end.h"

namespace nodeguard {
namespace {

// FOSSIL function numbers (FSC-0015), carried in AH.
constexpr std::uint8_t kSetRate = 0x00;
constexpr std::uint8_t kTransmit = 0x01;
constexpr std::uint8_t kReceive = 0x02;
constexpr std::uint8_t kStatus = 0x03;
constexpr std::uint8_t kInitialise = 0x04;
constexpr std::uint8_t kDeinitialise = 0x05;
constexpr std::uint8_t kFlushOutput = 0x08;
constexpr std::uint8_t kPurgeOutput = 0x09;
constexpr std::uint8_t kPurgeInput = 0x0A;

// Status bits: AH bit 0 is "input waiting", AL bit 7 the carrier detect line.
constexpr std::uint8_t kInputWaitingBit = 0x01;
constexpr std::uint8_t kCarrierBit = 0x80;

// BX = 4F50h asks the driver to take ES:CX as the address of a ^C flag byte.
constexpr std::uint16_t kControlCRequest = 0x4F50;

}  // namespace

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

void FossilPort::Call(std::uint8_t function) {
  fossilRegs_.set_ah(function);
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
  Call(kInitialise);
  return fossilRegs_.ax;
}

void FossilPort::FossilSetRate(std::uint16_t code) {
  // Bits 7-5 the speed code, bits 4-3 no parity, bit 2 one stop bit, bits 1-0
  // eight data bits.
  fossilRegs_.set_al(static_cast<std::uint8_t>(code * 32 + 3));
  Call(kSetRate);
}

void FossilPort::FossilPutChar(std::uint8_t ch) {
  fossilRegs_.set_al(ch);
  Call(kTransmit);
}

void FossilPort::FossilGetChar(std::uint8_t& ch) {
  Call(kReceive);
  ch = fossilRegs_.al();
}

bool FossilPort::FossilInputReady() {
  Call(kStatus);
  return (fossilRegs_.ah() & kInputWaitingBit) != 0;
}

bool FossilPort::FossilCarrier() {
  Call(kStatus);
  return (fossilRegs_.al() & kCarrierBit) != 0;
}

void FossilPort::FossilDeinit() { Call(kDeinitialise); }

void FossilPort::FossilFlushOutput() { Call(kFlushOutput); }

void FossilPort::FossilPurgeOutput() { Call(kPurgeOutput); }

void FossilPort::FossilPurgeInput() { Call(kPurgeInput); }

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
  EndProgram(0);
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
  EndProgram(0);
}

}  // namespace nodeguard
