// The codec between the program's code page 437 bytes and a caller's line, with
// no descriptor: byte for byte, or the glyphs of a UTF-8 caller.
#include "platform/line_codec.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/line_glyphs.h"

namespace nodeguard::host {
namespace {

std::string Encoded(LineCodec& codec, const std::string& program) {
  LineBytes line;
  for (const char ch : program) codec.Encode(static_cast<std::uint8_t>(ch), line);
  return std::string(line.begin(), line.end());
}

std::string Decoded(LineCodec& codec, const std::string& line) {
  std::deque<std::uint8_t> program;
  codec.Decode(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), program);
  return std::string(program.begin(), program.end());
}

LineCodec Utf8Codec() {
  LineEntry entry;
  entry.utf8 = true;
  return MakeLineCodec(entry);
}

TEST(LineCodec, ACodePage437LinePassesEveryByteAsItIs) {
  LineCodec codec = MakeLineCodec(LineEntry{});
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(Encoded(codec, all), all);
  EXPECT_EQ(Decoded(codec, all), all);
}

struct GlyphCase {
  const char* name;
  std::string program;  // code page 437
  std::string line;     // UTF-8
};

const GlyphCase kOutgoing[] = {
    {.name = "ASCII as it is", .program = "Trade Wars", .line = "Trade Wars"},
    {.name = "control bytes keep their meaning", .program = "\x07\x0A\x0D\x1B[1;33m",
     .line = "\x07\x0A\x0D\x1B[1;33m"},
    {.name = "the form feed clears the screen and homes the cursor", .program = "\x0C",
     .line = "\x1B[2J\x1B[H"},
    {.name = "box and shade glyphs", .program = "\xC9\xCD\xB0\xDC",
     .line = "\u2554\u2550\u2591\u2584"},
    {.name = "0x7F is the house", .program = "\x7F", .line = "\u2302"},
    {.name = "accented letters", .program = "J\x94rg", .line = "J\u00F6rg"},
};

TEST(LineCodec, AUtf8LineGetsTheGlyphs) {
  for (const auto& row : kOutgoing) {
    LineCodec codec = Utf8Codec();
    EXPECT_EQ(Encoded(codec, row.program), row.line) << row.name;
  }
}

const GlyphCase kIncoming[] = {
    {.name = "ASCII as it is", .program = "y\r", .line = "y\r"},
    {.name = "a glyph becomes its byte", .program = "\xC9", .line = "\u2554"},
    {.name = "an accented letter", .program = "\x94", .line = "\u00F6"},
    {.name = "a character code page 437 has no glyph for is dropped", .program = "a",
     .line = "a\u20AC"},
    {.name = "a malformed sequence is dropped", .program = "x", .line = "\xFFx"},
};

TEST(LineCodec, AUtf8CallersCharactersArriveAsTheirBytes) {
  for (const auto& row : kIncoming) {
    LineCodec codec = Utf8Codec();
    EXPECT_EQ(Decoded(codec, row.line), row.program) << row.name;
  }
}

TEST(LineCodec, ASequenceCutBetweenTwoReadsIsPutTogether) {
  LineCodec codec = Utf8Codec();
  EXPECT_EQ(Decoded(codec, "a\xE2\x95"), "a");
  EXPECT_EQ(Decoded(codec, "\x94" "b"), "\xC9" "b");
}

TEST(LineCodec, PurgedInputForgetsASequenceBegun) {
  LineCodec codec = Utf8Codec();
  EXPECT_EQ(Decoded(codec, "\xE2\x95"), "");
  codec.ResetIncoming();
  EXPECT_EQ(Decoded(codec, "\x94" "b"), "b") << "the rest of a dropped sequence is no character";
}

// A stage that marks what passes it, to show the order of a chain of stages.
class MarkingStage : public LineStage {
 public:
  explicit MarkingStage(char mark) : mark_(static_cast<std::uint8_t>(mark)) {}
  void Outgoing(std::span<const std::uint8_t> bytes, LineBytes& out) override {
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back(mark_);
  }
  void Incoming(std::span<const std::uint8_t> bytes, LineBytes& out) override {
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back(mark_);
  }

 private:
  std::uint8_t mark_;
};

TEST(LineCodec, StagesRunFromTheProgramToTheLineAndBack) {
  LineCodec codec;
  codec.Add(std::make_unique<MarkingStage>('p'));  // the program's side
  codec.Add(std::make_unique<MarkingStage>('l'));  // the line's side
  EXPECT_EQ(Encoded(codec, "x"), "xpl");
  EXPECT_EQ(Decoded(codec, "x"), "xlp");
}

TEST(LineCodec, TheGlyphStageSitsBeforeAStageOnTheLinesSide) {
  LineCodec codec = Utf8Codec();
  codec.Add(std::make_unique<MarkingStage>('l'));
  EXPECT_EQ(Encoded(codec, "\xC9"), "\u2554l");
  EXPECT_EQ(Decoded(codec, "\xE2\x95\x94"), "\xC9l") << "the line's stage first on the way in";
}

}  // namespace
}  // namespace nodeguard::host
