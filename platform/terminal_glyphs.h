#pragma once
// How the local terminal shows a code page 437 byte. Under a UTF-8 locale: the
// byte's glyph in UTF-8. Under any other codeset only bytes below 0x80 are sent:
// the box and shade glyphs (and the few others the VT100 set has) through the
// terminal's line-drawing set where terminfo gives it one, and an ASCII
// approximation, or "?", for the rest.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/terminfo.h"

namespace nodeguard::host {

class TerminalGlyphs {
 public:
  // UTF-8 glyphs.
  TerminalGlyphs() = default;
  // Bytes below 0x80 only, with the terminal's line-drawing set where it has one.
  explicit TerminalGlyphs(std::optional<LineDrawingSet> lineDrawing);

  // As the local terminal's locale and TERM say.
  static TerminalGlyphs ForThisTerminal();

  // Appends what draws the byte's glyph at the cursor, switching the line-drawing
  // set in or out first where needed.
  void Append(std::string& out, std::uint8_t byte);
  // Appends what leaves the terminal in its normal set.
  void Finish(std::string& out);
  // What leaves the terminal in its normal set whatever set it is in: empty for
  // UTF-8 glyphs and for a terminal without a line-drawing set.
  std::string NormalSet() const;

 private:
  bool utf8_ = true;
  std::optional<LineDrawingSet> lineDrawing_;
  bool enabled_ = false;  // enacs has been sent
  bool inSet_ = false;    // the terminal is in its line-drawing set
};

// The VT100 line-drawing character that draws a byte's glyph ('q' for the
// horizontal line), or 0 when that set has none for it.
char LineDrawingFor(std::uint8_t byte);

// The printable ASCII character that stands for a byte's glyph, "?" when none does.
char AsciiFor(std::uint8_t byte);

}  // namespace nodeguard::host
