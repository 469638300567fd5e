/*
 * Translates between code page 437 and UTF-8 a byte at a time; only the way in keeps state, in the
 * decoder, so a character cut between two reads is finished by a later call.
 */
#include "platform/line_glyphs.h"

#include <string>
#include <string_view>

#include "common/ascii.h"
#include "platform/base/cp437_glyphs.h"

namespace nodeguard::host {

void GlyphStage::Outgoing(std::span<const std::uint8_t> bytes, LineBytes& out) {
  static constexpr std::string_view kClear = "\x1b[2J\x1b[H";  // ED, then CUP
  for (const std::uint8_t byte : bytes) {
    // Tested before the control range: 0x0C is below 0x20 and would otherwise go out unchanged.
    if (byte == ascii::kFormFeed) {
      out.insert(out.end(), kClear.begin(), kClear.end());
    } else if (byte < 0x20) {
      out.push_back(byte);
    } else {
      const std::string glyph = Cp437ToUtf8(byte);
      out.insert(out.end(), glyph.begin(), glyph.end());
    }
  }
}

void GlyphStage::Incoming(std::span<const std::uint8_t> bytes, LineBytes& out) {
  for (const std::uint8_t byte : bytes) {
    const auto codePoint = decoder_.Put(byte);
    if (!codePoint) continue;
    if (*codePoint < 0x80)
      out.push_back(static_cast<std::uint8_t>(*codePoint));
    else if (const auto glyphByte = Cp437ByteForGlyph(*codePoint))
      out.push_back(*glyphByte);
  }
}

}  // namespace nodeguard::host
