/*
 * Builds a code point over several calls, with left_ counting the continuation bytes still due.
 */
#include "platform/utf8_decoder.h"

namespace nodeguard::host {

std::optional<char32_t> Utf8Decoder::Put(std::uint8_t byte) {
  if (left_ > 0 && (byte & 0xC0) == 0x80) {
    codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
    if (--left_ > 0) return std::nullopt;
    return codePoint_;
  }
  left_ = 0;
  if (byte < 0x80) return byte;
  if (byte < 0xC2 || byte > 0xF4) return std::nullopt;  // a stray continuation, or no lead byte
  left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
  // For 0xE2, left_ is 2 and the mask 0x0F, which keeps 2.
  codePoint_ = byte & (0x3F >> left_);
  return std::nullopt;
}

}  // namespace nodeguard::host
