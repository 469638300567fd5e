#include "platform/base/utf8_decoder.h"

namespace nodeguard::host {
namespace {

constexpr std::uint8_t kLowestContinuation = 0x80;
constexpr std::uint8_t kHighestContinuation = 0xBF;

}  // namespace

std::optional<char32_t> Utf8Decoder::Put(std::uint8_t byte) {
  if (Continues(byte)) {
    codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
    lowest_ = kLowestContinuation;
    highest_ = kHighestContinuation;
    if (--left_ > 0) return std::nullopt;
    return codePoint_;
  }
  left_ = 0;
  if (byte < 0x80) return byte;
  // A stray continuation; C0 and C1, which only begin overlong forms; or no lead.
  if (byte < 0xC2 || byte > 0xF4) return std::nullopt;
  left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
  codePoint_ = byte & (0x3F >> left_);
  // The second byte after these leads is narrower: E0 and F0 would begin overlong
  // forms below it, ED the surrogates above it, F4 code points past U+10FFFF.
  lowest_ = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : kLowestContinuation;
  highest_ = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : kHighestContinuation;
  return std::nullopt;
}

std::size_t Utf8SequenceAt(std::string_view text, char32_t& codePoint) {
  Utf8Decoder decoder;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (i > 0 && !decoder.Continues(byte)) return 0;
    if (const auto complete = decoder.Put(byte)) {
      codePoint = *complete;
      return i + 1;
    }
    if (!decoder.Pending()) return 0;
  }
  return 0;  // cut off by the end of the text
}

}  // namespace nodeguard::host
