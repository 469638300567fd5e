#pragma once
// The transmit side of a host line: the driver's transmit buffer and its way onto
// the line. Held bytes are written as the far side takes them, waiting while it
// is slow; a line that takes no byte for kStallMs, by the wall clock the
// inactivity timeout counts by, has hung up (a frozen caller is a lost carrier).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/line_io.h"

namespace nodeguard::host {

class LineTransmit {
 public:
  static constexpr std::size_t kSize = 1024;
  static constexpr long long kStallMs = 120'000;

  void Hold(std::span<const std::uint8_t> bytes) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
  }
  bool Full() const { return held_.size() >= kSize; }
  bool Room() const { return held_.size() < kSize; }
  bool Empty() const { return held_.empty(); }
  // Drops what is held (09h, or a line given back).
  void Drop() { held_.clear(); }

  // Writes the held bytes to `out`, waiting at most limitMs (-1: until the stall
  // rule says hung up). A Ctrl-Break, or a signal once the end is hurried, cuts
  // the wait short with the rest still held. A hang-up, found here or noted
  // meanwhile in `hungUp`, drops the rest. True when any byte went out.
  bool Write(const LineFd& out, long long limitMs, bool& hungUp);

 private:
  std::vector<std::uint8_t> held_;
  long long stallSince_ = -1;  // wall-clock ms since the line has taken nothing; -1 when it takes
};

// Waits until the terminal on fd has sent its output queue; a Ctrl-Break or
// the program's end cuts the wait short.
void DrainTerminal(int fd);

}  // namespace nodeguard::host
