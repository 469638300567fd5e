#pragma once
// UTF-8 taken byte by byte, as a terminal sends it: whole code points out, a
// malformed sequence dropped (an overlong form, a surrogate, a code point past
// U+10FFFF, a sequence cut off by a byte that cannot go on it). The keyboard and
// a UTF-8 caller's line both read so, and the same rule tells valid UTF-8 text
// wherever a program meets it (the sanitiser, a UTF-8 drop file).

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string_view>

namespace nodeguard::host {

class Utf8Decoder {
 public:
  // The code point that the byte completes, if any. A byte that cannot go on
  // the sequence begun drops that sequence and starts anew.
  std::optional<char32_t> Put(std::uint8_t byte);
  // True while a sequence waits for more bytes.
  bool Pending() const { return left_ > 0; }
  // True when `byte` goes on the sequence that waits.
  bool Continues(std::uint8_t byte) const {
    return left_ > 0 && byte >= lowest_ && byte <= highest_;
  }
  void Reset() { left_ = 0; }

 private:
  char32_t codePoint_ = 0;
  int left_ = 0;
  // The bytes the next continuation byte may be.
  std::uint8_t lowest_ = 0x80;
  std::uint8_t highest_ = 0xBF;
};

// The valid UTF-8 sequence at the start of `text`: its length, with its code
// point in `codePoint`; 0 when the first byte begins none.
std::size_t Utf8SequenceAt(std::string_view text, char32_t& codePoint);

}  // namespace nodeguard::host
