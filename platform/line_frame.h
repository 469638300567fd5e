#pragma once
// The character frame of a line as FOSSIL function 00h gives it in AL: bits 7-5
// the speed code, bits 4-3 the parity, bit 2 the stop bits, bits 1-0 the word
// length; and how that frame is put into a terminal's settings.

#include <termios.h>

#include <cstdint>

namespace nodeguard::host {

// One decoded set-baud-rate byte.
struct LineFrame {
  enum class Parity { kNone, kOdd, kEven };
  speed_t speed = B19200;
  int bitsPerSecond = 19200;
  int dataBits = 8;
  Parity parity = Parity::kNone;
  int stopBits = 1;
};

LineFrame DecodeRateByte(std::uint8_t al);

// Sets speed, word length, parity and stop bits in the settings, nothing else.
void ApplyFrame(termios& settings, const LineFrame& frame);

}  // namespace nodeguard::host
