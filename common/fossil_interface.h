#pragma once
// The FOSSIL interface between the program and its driver: the register record
// of a driver call, the one entry point that takes it (interrupt 14h on a PC),
// the function numbers carried in AH and the bits of the status word. The
// program's wrappers call through it; the driver stand-in serves it.

#include <cstdint>

namespace nodeguard {

struct FossilRegs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

  std::uint8_t al() const { return ax & 0xFF; }
  std::uint8_t ah() const { return ax >> 8; }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
};

class FossilInterrupt {
 public:
  virtual ~FossilInterrupt() = default;
  // Raises interrupt 14h with the record: every register is loaded from it, and
  // the driver's registers, the flags included, are written back when it
  // returns. May end the program (ProgramEnd) when the host asks it to stop.
  virtual void Int14(FossilRegs& regs) = 0;
};

// The driver functions the program uses (FSC-0015), carried in AH.
enum class FossilFunction : std::uint8_t {
  kSetRate = 0x00,
  kTransmit = 0x01,
  kReceive = 0x02,
  kStatus = 0x03,
  kInitialise = 0x04,
  kDeinitialise = 0x05,
  kFlushOutput = 0x08,
  kPurgeOutput = 0x09,
  kPurgeInput = 0x0A,
};

// The answer of function 04h in AX when a driver is loaded and the port is ready.
inline constexpr std::uint16_t kFossilSignature = 0x1954;

// BX of function 04h that asks the driver to take ES:CX as the address of a ^C
// flag byte.
inline constexpr std::uint16_t kControlCRequest = 0x4F50;

// The status word of function 03h: AH is the line status, AL the modem status.
namespace fossil_status {
inline constexpr std::uint8_t kInputWaiting = 0x01;   // AH: a received byte is held
inline constexpr std::uint8_t kTransmitRoom = 0x20;   // AH: room in the transmit buffer
inline constexpr std::uint8_t kTransmitEmpty = 0x40;  // AH: the transmit buffer is empty
inline constexpr std::uint8_t kAlwaysSet = 0x08;      // AL: set by every driver
inline constexpr std::uint8_t kCarrierDetect = 0x80;  // AL: the DCD line
}  // namespace fossil_status

}  // namespace nodeguard
