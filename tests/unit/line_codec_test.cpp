// The codec between the program's code page 437 bytes and a caller's line, with
// no descriptor: byte for byte, the glyphs of a UTF-8 caller, a telnet session.
#include "platform/line_codec.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/line_glyphs.h"
#include "platform/line_telnet.h"

namespace nodeguard::host {
namespace {

using namespace std::string_literals;

// Feeds the codec one byte per call, so a stage sees each program byte on its own. The cast keeps
// bytes from 0x80 up from turning negative where char is signed.
std::string Encoded(LineCodec& codec, const std::string& program) {
  LineBytes line;
  for (const char ch : program) codec.Encode(static_cast<std::uint8_t>(ch), line);
  return std::string(line.begin(), line.end());
}

// One call stands for one read from the line. The codec is passed by reference, so a sequence
// begun in one call can be finished in the next, which the split tests below rely on.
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
  // Covers the bytes that other codecs treat specially, such as 0x0C, 0x7F and 0xFF, which must go
  // through here untouched.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(Encoded(codec, all), all);
  EXPECT_EQ(Decoded(codec, all), all);
}

// Both directions share this type: the outgoing table encodes program and expects line, the
// incoming one decodes line and expects program.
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
    // A new codec for each row keeps an unfinished sequence in one row from leaking into the next.
    LineCodec codec = Utf8Codec();
    EXPECT_EQ(Encoded(codec, row.program), row.line) << row.name;
  }
}

// The dropped input leaves no substitute character, and what stands beside it survives: "\xFFx"
// still yields "x".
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
  // U+2554 is E2 95 94 in UTF-8. The first read delivers only "a" and holds E2 95; the 94 of the
  // second read completes the glyph, 0xC9. The literal "\x94" "b" is split because b is a hex
  // digit and would otherwise join the escape.
  LineCodec codec = Utf8Codec();
  EXPECT_EQ(Decoded(codec, "a\xE2\x95"), "a");
  EXPECT_EQ(Decoded(codec, "\x94" "b"), "\xC9" "b");
}

TEST(LineCodec, PurgedInputForgetsASequenceBegun) {
  LineCodec codec = Utf8Codec();
  EXPECT_EQ(Decoded(codec, "\xE2\x95"), "");
  // Without the reset, the 94 that follows would complete E2 95 and deliver 0xC9. After it, the 94
  // is a stray continuation byte and is dropped, while "b" arrives.
  codec.ResetIncoming();
  EXPECT_EQ(Decoded(codec, "\x94" "b"), "b") << "the rest of a dropped sequence is no character";
}

// A stage that marks what passes it, to show the order of a chain of stages.
class MarkingStage : public LineStage {
 public:
  explicit MarkingStage(char mark) : mark_(static_cast<std::uint8_t>(mark)) {}
  // The mark is added once per call, not per byte, so its place in the result shows when this
  // stage ran relative to the others.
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

// Add takes stages from the program's side to the line's side. Going out, "x" becomes "xp" and
// then "xpl"; coming in, the order is reversed and gives "xl" and then "xlp".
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
  // The glyph's three UTF-8 bytes reach the next stage in a single call, hence one mark after them
  // and not three.
  EXPECT_EQ(Encoded(codec, "\xC9"), "\u2554l");
  EXPECT_EQ(Decoded(codec, "\xE2\x95\x94"), "\xC9l") << "the line's stage first on the way in";
}

LineCodec TelnetCodec(bool utf8 = false) {
  LineEntry entry;
  entry.telnet = true;
  entry.utf8 = utf8;
  return MakeLineCodec(entry);
}

// The telnet protocol's bytes, for the tables below.
#define IAC "\xFF"
// These are macros and not constants so that the compiler joins them with neighbouring string
// literals. Each remains a literal of its own, which also ends its hex escape before the text that
// follows.
#define SE "\xF0"
#define SB "\xFA"
#define WILL "\xFB"
#define WONT "\xFC"
#define DO "\xFD"
#define DONT "\xFE"
#define NAWS "\x1F"

struct TelnetCase {
  const char* name;
  std::string line;     // from the caller
  std::string program;  // what the program gets
};

// Rows with a NUL inside a literal need the s suffix, which applies to the whole joined literal; a
// plain conversion from const char* would stop at the first NUL. In the row cut short by a
// command, IAC WILL ends the subnegotiation and still takes 0x01 as its option, so only "k" is
// left.
const TelnetCase kTelnetIncoming[] = {
    {.name = "data as it is", .line = "Yes", .program = "Yes"},
    {.name = "IAC IAC is one 0xFF", .line = "J" IAC IAC "rg", .program = "J\xFFrg"},
    {.name = "IAC NOP", .line = "a" IAC "\xF1" "b", .program = "ab"},
    {.name = "IAC DM (data mark)", .line = IAC "\xF2" "k", .program = "k"},
    {.name = "IAC BRK", .line = IAC "\xF3", .program = ""},
    {.name = "IAC IP is no Ctrl-C and no hang-up", .line = IAC "\xF4" "k", .program = "k"},
    {.name = "IAC AO", .line = IAC "\xF5", .program = ""},
    {.name = "IAC AYT is not answered", .line = IAC "\xF6", .program = ""},
    {.name = "IAC EC", .line = "x" IAC "\xF7", .program = "x"},
    {.name = "IAC EL", .line = IAC "\xF8", .program = ""},
    {.name = "IAC GA", .line = IAC "\xF9", .program = ""},
    {.name = "IAC EOF, SUSP, ABORT and EOR", .line = IAC "\xEC" IAC "\xED" IAC "\xEE" IAC "\xEF",
     .program = ""},
    {.name = "a stray IAC SE", .line = IAC SE "k", .program = "k"},
    {.name = "IAC WILL NAWS", .line = IAC WILL NAWS "k", .program = "k"},
    {.name = "IAC WONT ECHO", .line = IAC WONT "\x01", .program = ""},
    {.name = "IAC DO SUPPRESS-GO-AHEAD", .line = IAC DO "\x03", .program = ""},
    {.name = "IAC DONT LINEMODE", .line = IAC DONT "\x22", .program = ""},
    {.name = "an option numbered 255 is no IAC", .line = IAC WILL "\xFF" "k", .program = "k"},
    {.name = "a window-size report (its width holds a P)",
     .line = IAC SB NAWS "\x00\x50\x00\x19" IAC SE ""s, .program = ""},
    {.name = "a window 255 wide, its 0xFF doubled inside the subnegotiation",
     .line = IAC SB NAWS "\x00" IAC IAC "\x00\x19" IAC SE "k"s, .program = "k"},
    {.name = "a terminal type", .line = IAC SB "\x18\x00" "XTERM-256COLOR" IAC SE ""s, .program = ""},
    {.name = "a long subnegotiation", .line = IAC SB "\x27" + std::string(3000, 'v') + IAC SE "k",
     .program = "k"},
    {.name = "a subnegotiation cut short by a command",
     .line = IAC SB NAWS "\x00\x50" IAC WILL "\x01" "k"s, .program = "k"},
    {.name = "CR NUL is one CR", .line = "\r" + std::string(1, '\0') + "k", .program = "\rk"},
    {.name = "CR LF is one CR", .line = "y\r\n", .program = "y\r"},
    {.name = "CR LF with a command between", .line = "\r" IAC "\xF1" "\n", .program = "\r"},
    {.name = "two CRs stay two", .line = "\r\r\n", .program = "\r\r"},
    {.name = "CR before a key", .line = "\rk", .program = "\rk"},
    {.name = "LF and NUL alone stay", .line = "\n" + std::string(1, '\0'),
     .program = "\n" + std::string(1, '\0')},
    {.name = "a client's opening negotiation, then a key",
     .line = IAC WILL NAWS IAC SB NAWS "\x00\x50\x00\x19" IAC SE IAC DO "\x01" IAC DO "\x03"
             IAC WILL "\x18" "k"s,
     .program = "k"},
};

TEST(LineCodec, ATelnetCallersCommandsAreTakenOut) {
  for (const auto& row : kTelnetIncoming) {
    LineCodec codec = TelnetCodec();
    EXPECT_EQ(Decoded(codec, row.line), row.program) << row.name;
  }
}

TEST(LineCodec, ATelnetCallersBytesSplitAtAnyBoundaryGiveTheSame) {
  for (const auto& row : kTelnetIncoming) {
    // Each cut gets its own codec, and only the joined output is compared, not which read
    // delivered a byte. A cut can fall between IAC and its command, inside a subnegotiation or
    // between CR and LF, so the codec has to carry that state from read to read.
    for (std::size_t cut = 1; cut < row.line.size(); ++cut) {
      LineCodec codec = TelnetCodec();
      std::string taken = Decoded(codec, row.line.substr(0, cut));
      taken += Decoded(codec, row.line.substr(cut));
      EXPECT_EQ(taken, row.program) << row.name << ", cut after byte " << cut;
    }
    LineCodec codec = TelnetCodec();
    std::string taken;
    // One byte a read puts a boundary at every position at once, which no single cut does.
    for (const char byte : row.line) taken += Decoded(codec, std::string(1, byte));
    EXPECT_EQ(taken, row.program) << row.name << ", one byte a read";
  }
}

// Only 0xFF is doubled. FE, F0 and FB are command codes solely after an IAC, so as data they need
// no escape. The form feed stays as it is because this codec has no glyph stage.
TEST(LineCodec, ATelnetLineDoublesAnIacByteToTheCaller) {
  LineCodec codec = TelnetCodec();
  EXPECT_EQ(Encoded(codec, "J\xFFrg"), "J" IAC IAC "rg");
  EXPECT_EQ(Encoded(codec, "\xFE\xF0\xFB\n\r\x0C"), "\xFE\xF0\xFB\n\r\x0C")
      << "every other byte as it is";
}

// The opposite of the glyph stage, which forgets its partial sequence on a purge. If the telnet
// stage forgot that it was inside a subnegotiation, the remaining 0x50 would reach the program as
// the key P.
TEST(LineCodec, APurgeKeepsWhereTheTelnetStreamStands) {
  LineCodec codec = TelnetCodec();
  EXPECT_EQ(Decoded(codec, IAC SB NAWS "\x00"s), "");
  codec.ResetIncoming();
  EXPECT_EQ(Decoded(codec, "\x50\x00\x19" IAC SE "k"s), "k")
      << "the rest of a window-size report after a purge is no key";
}

TEST(LineCodec, TelnetComesFirstOnTheWayInAndLastOnTheWayOutOfAUtf8Line) {
  LineCodec codec = TelnetCodec(/*utf8=*/true);
  // Code page 437's 0xFF is the no-break space, sent as C2 A0, so nothing is left for the telnet
  // stage to double.
  EXPECT_EQ(Encoded(codec, "\xC9\xFF"), "\u2554\u00A0") << "UTF-8 never holds a 0xFF";
  // Taking out IAC NOP and the window-size report leaves E2 95 94, which the glyph stage then
  // reads as 0xC9. In the reverse order the commands would break the character apart.
  EXPECT_EQ(Decoded(codec, "\xE2" IAC "\xF1" "\x95" IAC SB NAWS "\x00\x50\x00\x19" IAC SE "\x94"s),
            "\xC9")
      << "commands inside a UTF-8 character are taken out before the glyph is read";
  // The telnet stage drops the NUL after CR, and the glyph stage turns the two bytes of U+00E9
  // into 0x82.
  EXPECT_EQ(Decoded(codec, "\r\0\u00E9"s), "\r\x82");
}

#undef IAC
#undef SE
#undef SB
#undef WILL
#undef WONT
#undef DO
#undef DONT
#undef NAWS

}  // namespace
}  // namespace nodeguard::host
