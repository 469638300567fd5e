// How the local terminal is given code page 437: UTF-8 glyphs, or, under another
// codeset, bytes below 0x80 only, with the terminal's line-drawing set from terminfo.
#include "platform/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <string>

#include "common/screen_model.h"
#include "platform/terminal_screen.h"
#include "platform/terminfo.h"
#include "platform/terminfo_lookup.h"
#include "tests/support/vterm_screen.h"

namespace nodeguard::host {
namespace {

// A compiled terminfo entry in the legacy format with the given string
// capabilities (index, value) and nothing else.
std::string CompiledEntry(const std::vector<std::pair<int, std::string>>& strings) {
  const int count = 160;
  std::vector<int> offsets(count, -1);
  std::string table;
  for (const auto& [index, value] : strings) {
    offsets[index] = static_cast<int>(table.size());
    table += value + '\0';
  }
  std::string entry;
  auto put = [&entry](int value) {
    entry += static_cast<char>(value & 0xFF);
    entry += static_cast<char>((value >> 8) & 0xFF);
  };
  const std::string names = "test|a test terminal";
  for (const int value : {0432, static_cast<int>(names.size() + 1), 1, 0, count,
                          static_cast<int>(table.size())})
    put(value);
  entry += names + '\0';
  entry += '\0';  // one boolean; the numbers (none) then start on an even offset
  for (const int offset : offsets) put(offset);
  return entry + table;
}

// An xterm-like set: ESC ( 0 in, ESC ( B out, the VT100 characters as they are.
LineDrawingSet XtermLike() {
  return *ParseTerminfo(CompiledEntry({{25, "\x1b(0"}, {38, "\x1b(B"}, {146, "llqqkkxxmmjjaa00"}}));
}

TEST(Terminfo, ReadsTheLineDrawingCapabilities) {
  const auto set = ParseTerminfo(
      CompiledEntry({{25, "\x0e"}, {38, "\x0f"}, {146, "lAqBkC"}, {155, "\x1b)0"}}));
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->enter, "\x0e");
  EXPECT_EQ(set->exit, "\x0f");
  EXPECT_EQ(set->enable, "\x1b)0");
  EXPECT_EQ(set->For('l'), 'A');
  EXPECT_EQ(set->For('q'), 'B');
  EXPECT_EQ(set->For('x'), 0) << "a character the terminal has no drawing for";

  EXPECT_FALSE(ParseTerminfo(CompiledEntry({{25, "\x0e"}, {38, "\x0f"}})).has_value())
      << "no acsc: no line-drawing set";
  EXPECT_FALSE(ParseTerminfo("not terminfo at all").has_value());
  EXPECT_FALSE(ParseTerminfo(CompiledEntry({{25, "x"}}).substr(0, 40)).has_value()) << "cut short";
  EXPECT_FALSE(LookUpLineDrawing("../../etc/passwd").has_value());
  EXPECT_FALSE(LookUpLineDrawing("").has_value());
}

TEST(TerminalGlyphs, UnderAnotherCodesetOnlyBytesBelow0x80AreSent) {
  struct Row {
    const char* name;
    std::optional<LineDrawingSet> set;
  };
  const Row rows[] = {{"with a line-drawing set", XtermLike()}, {"without one", std::nullopt}};
  for (const Row& row : rows) {
    TerminalGlyphs glyphs(row.set);
    std::string out;
    for (int byte = 0; byte < 256; ++byte) glyphs.Append(out, static_cast<std::uint8_t>(byte));
    glyphs.Finish(out);
    // Past the set's own sequences, only printable ASCII: no control byte, no DEL.
    if (row.set)
      for (const std::string& sequence : {row.set->enter, row.set->exit})
        for (std::size_t at; (at = out.find(sequence)) != std::string::npos;) out.erase(at, sequence.size());
    for (const char ch : out) {
      EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << row.name;
      EXPECT_LT(static_cast<unsigned char>(ch), 0x7F) << row.name;
    }
  }
}

TEST(TerminalGlyphs, BoxesThroughTheLineDrawingSetTheRestAsAscii) {
  struct Row {
    const char* name;
    std::string cp437;
    std::string withSet;     // through the xterm-like set
    std::string withoutSet;  // ASCII only
  };
  const Row rows[] = {
      {"lockstamp's box corner and edge", "\xD6\xC4\xC4\xB7", "\x1b(0lqqk", "+--+"},
      {"a letter after the box leaves the set", "\xBA" "A", "\x1b(0x\x1b(B" "A", "|A"},
      {"shade and block", "\xB0\xB2\xDB", "\x1b(0aa0", "###"},
      {"half blocks have no drawing", "\xDF\xDC", "\"_", "\"_"},
      {"accented letters", "\x82\x87\x9A", "ecU", "ecU"},
      {"the error mark", "\xFE Nodeguard", "* Nodeguard", "* Nodeguard"},
      {"DEL, the PC's house glyph, as its stand-in", "a\x7F" "b", "a?b", "a?b"},
      {"controls as the PC's glyphs' stand-ins", "\x01\x0D\x1B", "o?<", "o?<"},
  };
  for (const Row& row : rows) {
    for (const bool set : {true, false}) {
      TerminalGlyphs glyphs(set ? std::optional<LineDrawingSet>(XtermLike()) : std::nullopt);
      std::string out;
      for (const char ch : row.cp437) glyphs.Append(out, static_cast<std::uint8_t>(ch));
      EXPECT_EQ(out, set ? row.withSet : row.withoutSet) << row.name << (set ? ", set" : "");
    }
  }
  TerminalGlyphs utf8;
  std::string out;
  utf8.Append(out, 0xDF);
  EXPECT_EQ(out, "\u2580") << "under UTF-8 the glyph itself";
}

TEST(TerminalGlyphs, TheLineDrawingSetIsLeftWithItsExitSequence) {
  struct Row {
    const char* name;
    std::string cp437;
    std::string finished;  // Append for every byte, then Finish
  };
  const Row rows[] = {
      {"a box edge last", "A\xC4\xC4", "A\x1b(0qq\x1b(B"},
      {"a letter last", "\xC4" "A", "\x1b(0q\x1b(BA"},
      {"nothing drawn in the set", "AB", "AB"},
      {"the set entered again after it was left", "\xC4" "A\xC4", "\x1b(0q\x1b(BA\x1b(0q\x1b(B"},
  };
  for (const Row& row : rows) {
    TerminalGlyphs glyphs(XtermLike());
    std::string out;
    for (const char ch : row.cp437) glyphs.Append(out, static_cast<std::uint8_t>(ch));
    glyphs.Finish(out);
    EXPECT_EQ(out, row.finished) << row.name;
    std::string again;
    glyphs.Finish(again);
    EXPECT_EQ(again, "") << row.name << ": a second Finish sends nothing";
  }
}

TEST(TerminalGlyphs, AnAsciiTerminalShowsAReadableBox) {
  // lockstamp's box drawn by the renderer through the line-drawing set, read back
  // by libvterm, which knows the VT100 set.
  ScreenModel screen;
  screen.StartAt(1, 1, 0x07);
  testing::VtermScreen term;
  TerminalScreen renderer(screen, [&term](std::string_view bytes) { term.FeedUtf8(bytes); },
                          TerminalGlyphs(XtermLike()));
  renderer.StartAt(1, 1);
  screen.SetObserver(&renderer);
  screen.Write("\xD6" + std::string(76, '\xC4') + "\xB7\r\n\xBA Door module for :");
  screen.Rest();
  renderer.GiveBack();
  EXPECT_EQ(term.RowText(1), "\u250C" + [] {
    std::string line;
    for (int i = 0; i < 76; ++i) line += "\u2500";
    return line;
  }() + "\u2510  ");
  EXPECT_EQ(term.RowText(2).substr(0, 21), "\u2502 Door module for :");
  // Given back, the terminal is in its own character set: what the shell prints
  // next is letters, not lines.
  term.FeedUtf8("\x1b[3;1Hqqxx");
  EXPECT_EQ(term.RowText(3).substr(0, 4), "qqxx");
}

}  // namespace
}  // namespace nodeguard::host
