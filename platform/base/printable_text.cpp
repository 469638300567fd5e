/*
 * Takes the text apart from the front, one UTF-8 sequence at a time, copying what prints and
 * spelling out the rest in lower-case hex.
 */
#include "platform/base/printable_text.h"

#include <cstdint>

#include "platform/base/utf8_decoder.h"

namespace nodeguard::host {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, std::string_view prefix, std::uint8_t value) {
  out += prefix;
  // High digit first: 0x1B gives 1, then 11, which is "1b".
  out += kHexDigits[value >> 4];
  out += kHexDigits[value & 0x0F];
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8SequenceAt(text, codePoint);
    if (length == 0) {
      AppendHex(shown, "\\x", static_cast<std::uint8_t>(text[0]));  // not UTF-8
      // Just one byte goes, so decoding starts afresh at the next and a valid sequence behind a
      // stray byte survives.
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
