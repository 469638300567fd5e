// UTF-8 as the keyboard and a UTF-8 caller's line take it, byte by byte: whole
// code points come out; a malformed sequence gives none and never a wrong one.
#include "platform/base/utf8_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodeguard::host {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<char32_t> codePoints;
  bool pending = false;  // a sequence still waits for more bytes at the end
};

// The decoder belongs to the caller, so a sequence begun in one call can go on in the next, and
// Pending can be asked afterwards. Bytes that complete no code point add nothing to the result.
std::vector<char32_t> Decode(Utf8Decoder& decoder, const std::string& bytes) {
  std::vector<char32_t> out;
  for (const char byte : bytes)
    if (const auto codePoint = decoder.Put(static_cast<std::uint8_t>(byte))) out.push_back(*codePoint);
  return out;
}

TEST(Utf8Decoder, TakesWholeCodePointsAndDropsWhatIsMalformed) {
  // E2 94 80 carries the bits 2, 14 and 00 (hexadecimal), which join to 0x2500. C1 81 would join
  // to 0x41, an "A" that fits in one byte, and so must give nothing. The letter after a malformed
  // sequence shows that the decoder goes on with the next good byte.
  const DecodeCase cases[] = {
      {"ASCII", "Az\x7F", {'A', 'z', 0x7F}},
      {"two bytes", "\xC3\xA9", {0xE9}},
      {"the smallest two-byte form", "\xC2\x80", {0x80}},
      {"three bytes", "\xE2\x94\x80", {0x2500}},
      {"the smallest three-byte form", "\xE0\xA0\x80", {0x800}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"the largest code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
      {"C0 AD is an overlong soft hyphen", "\xC0\xAD" "A", {'A'}},
      {"C1 81 is an overlong A", "\xC1\x81" "B", {'B'}},
      {"an overlong three-byte slash", "\xE0\x80\xAF" "C", {'C'}},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF" "D", {'D'}},
      {"a surrogate", "\xED\xA0\x80" "E", {'E'}},
      {"past U+10FFFF", "\xF4\x90\x80\x80" "F", {'F'}},
      {"no lead byte", "\xF5\x80\xFF" "G", {'G'}},
      {"a stray continuation", "\x80" "H", {'H'}},
      {"a sequence cut off by ASCII", "\xE2\x94" "I", {'I'}},
      {"a cut-off sequence's continuation is no longer its own", "\xE2\x94" "J" "\x80", {'J'}},
      {"a cut-off sequence and a new one", "\xE2\xC3\xA9", {0xE9}},
      {"a sequence at the end waits", "K\xE2\x94", {'K'}, true},
  };
  for (const auto& row : cases) {
    // A new decoder for each row, because the last row leaves a sequence open.
    Utf8Decoder decoder;
    EXPECT_EQ(Decode(decoder, row.bytes), row.codePoints) << row.name;
    EXPECT_EQ(decoder.Pending(), row.pending) << row.name;
  }
}

TEST(Utf8Decoder, AResetDropsTheSequenceBegun) {
  Utf8Decoder decoder;
  EXPECT_EQ(Decode(decoder, "\xE2\x94"), std::vector<char32_t>{});
  decoder.Reset();
  EXPECT_FALSE(decoder.Pending());
  // Without the reset, 80 would complete E2 94 to 0x2500; after it, 80 is a stray continuation and
  // only the "A" comes out.
  EXPECT_EQ(Decode(decoder, "\x80" "A"), std::vector<char32_t>{'A'});
}

// The same rule for a sequence at the start of a text, as the sanitiser and the
// drop-file reader take it.
TEST(Utf8SequenceAt, AWholeValidSequenceOrNone) {
  const struct {
    const char* name;
    std::string text;
    std::size_t length;
    char32_t codePoint;
  } rows[] = {
      {"ASCII", "Ab", 1, 'A'},
      {"two bytes", "\xC3\xA9x", 2, 0xE9},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"an overlong form", "\xE0\x80\xAF", 0, 0},
      {"a surrogate", "\xED\xA0\x80", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"cut off by ASCII", "\xE2\x94" "A", 0, 0},
      {"cut off by the end", "\xE2\x94", 0, 0},
      {"a stray continuation", "\x80", 0, 0},
  };
  for (const auto& row : rows) {
    char32_t codePoint = 0;
    EXPECT_EQ(Utf8SequenceAt(row.text, codePoint), row.length) << row.name;
    if (row.length) {
      EXPECT_EQ(codePoint, row.codePoint) << row.name;
    }
  }
}

}  // namespace
}  // namespace nodeguard::host
