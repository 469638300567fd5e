#pragma once
// The register record of a FOSSIL driver call and the one entry point that takes
// it, as interrupt 14h does on a PC: every register is loaded from the record, and
// the driver's registers, the flags included, are written back when it returns.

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
  // Raises interrupt 14h with the record. May end the program (ProgramEnd) when
  // the host asks the program to stop.
  virtual void Int14(FossilRegs& regs) = 0;
};

}  // namespace nodeguard
