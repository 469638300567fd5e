#pragma once
// UTF-8 taken byte by byte, as a terminal sends it: whole code points out, a
// malformed sequence dropped (an overlong form, a surrogate, a code point past
// U+10FFFF, a sequence cut off by a byte that cannot go on it). The keyboard and
// a UTF-8 caller's line both read so.

#include <cstdint>
#include <optional>

namespace nodeguard::host {

class Utf8Decoder {
 public:
  // The code point that the byte completes, if any. A byte that cannot go on
  // the sequence begun drops that sequence and starts anew.
  std::optional<char32_t> Put(std::uint8_t byte);
  // True while a sequence waits for more bytes.
  bool Pending() const { return left_ > 0; }
  void Reset() { left_ = 0; }

 private:
  char32_t codePoint_ = 0;
  int left_ = 0;
  // The bytes the next continuation byte may be.
  std::uint8_t lowest_ = 0x80;
  std::uint8_t highest_ = 0xBF;
};

}  // namespace nodeguard::host
