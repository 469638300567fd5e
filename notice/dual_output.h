#pragma once
// The output that goes to the local screen and the caller alike: texts, line
// ends, the bell, the clear and colour changes, each after the carrier test.

#include <cstdint>
#include <string_view>

#include "common/local_console.h"
#include "notice/fossil_port.h"

namespace nodeguard {

// A colour number: 0-15 foreground, 16-23 the backgrounds 0-7, PC numbering.
using ColourCode = std::int16_t;

// The ANSI SGR sequence that a caller gets for a colour code; empty for none.
std::string_view AnsiColourSequence(ColourCode code);

class DualOutput {
 public:
  DualOutput(LocalConsole& console, FossilPort& port, bool ansiEnabled)
      : console_(console), port_(port), ansiEnabled_(ansiEnabled) {}

  // The text, cut to 80 characters, with no line end; drops one waiting local key.
  void SendText(std::string_view text);
  // The text, cut to 80 characters, then CR LF locally and LF CR to the caller.
  void SendLine(std::string_view text);
  // BEL to the caller only.
  void SendBell();
  // Clears the local window; a form feed to the caller.
  void ClearBoth();
  // A colour change on both sides, only for a caller with ANSI.
  void SetColour(ColourCode code);

  bool ansiEnabled() const { return ansiEnabled_; }
  std::int16_t comPort() const { return port_.comPort(); }

 private:
  LocalConsole& console_;
  FossilPort& port_;
  bool ansiEnabled_;
};

}  // namespace nodeguard
