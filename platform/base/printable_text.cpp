/*
 * Turns arbitrary bytes into text in one pass from the front. Each round decodes one UTF-8
 * sequence, copies it or writes it as a hex escape, then drops the bytes it used. No state
 * outlives a call.
 */
#include "platform/base/printable_text.h"

#include <cstdint>

namespace nodeguard::host {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, std::string_view prefix, std::uint8_t value) {
  out += prefix;
  out += kHexDigits[value >> 4];
  out += kHexDigits[value & 0x0F];
}

bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of `text` (no overlong
// forms, no surrogates, nothing past U+10FFFF) and its code point; 0 when the
// first byte starts none.
std::size_t DecodeOne(std::string_view text, char32_t& codePoint) {
  // The text must not be empty; the loop in PrintableText sees to that.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!Continuation(byte)) return 0;
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  // The lead byte's range alone does not rule these out: E0 80 AF decodes to 0x2F, below the least
  // 0x800 for three bytes, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
  if (codePoint < least || codePoint > 0x10FFFF || surrogate) return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = DecodeOne(text, codePoint);
    if (length == 0) {
      AppendHex(shown, "\\x", static_cast<std::uint8_t>(text[0]));  // not UTF-8
      // Only one byte is dropped, so a broken sequence cannot swallow what follows: E9 41 comes
      // out as \xe9 and then A.
      text.remove_prefix(1);
      continue;
    }
    if (codePoint < 0x20 || codePoint == 0x7F) {
      AppendHex(shown, "\\x", static_cast<std::uint8_t>(codePoint));  // C0, DEL
    } else if (codePoint >= 0x80 && codePoint <= 0x9F) {
      AppendHex(shown, "\\u00", static_cast<std::uint8_t>(codePoint));  // C1 as UTF-8
    } else {
      shown.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return shown;
}

}  // namespace nodeguard::host
