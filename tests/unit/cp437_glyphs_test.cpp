#include "platform/base/cp437_glyphs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace nodeguard {
namespace {

// One byte's row of the fixture: its code point, and its glyph in UTF-8 where the
// fixture spells it out (not for the blanks).
struct FixtureGlyph {
  char32_t codePoint = 0;
  std::string utf8;
};

// The fixture tests/data/cp437_glyphs.txt, written apart from the table under test,
// so that a wrong entry there cannot carry over into the expectations.
std::map<int, FixtureGlyph> ReadFixture() {
  std::map<int, FixtureGlyph> glyphs;
  std::ifstream in(std::filesystem::path(NODEGUARD_TEST_DATA) / "cp437_glyphs.txt");
  EXPECT_TRUE(in) << "no fixture cp437_glyphs.txt";
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    unsigned byte = 0, codePoint = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%2X U+%X%n", &byte, &codePoint, &used) != 2) {
      ADD_FAILURE() << "unreadable fixture line: " << line;
      continue;
    }
    EXPECT_FALSE(glyphs.contains(static_cast<int>(byte))) << "byte twice: " << line;
    FixtureGlyph& glyph = glyphs[static_cast<int>(byte)];
    glyph.codePoint = codePoint;
    if (static_cast<std::size_t>(used) + 1 < line.size()) glyph.utf8 = line.substr(used + 1);
  }
  return glyphs;
}

std::string Hex(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

TEST(Cp437Glyph, EveryByteShowsTheGlyphThePcShows) {
  const auto fixture = ReadFixture();
  ASSERT_EQ(fixture.size(), 256u) << "the fixture names every byte once";
  for (const auto& [byte, glyph] : fixture) {
    EXPECT_EQ(static_cast<std::uint32_t>(Cp437Glyph(static_cast<std::uint8_t>(byte))),
              static_cast<std::uint32_t>(glyph.codePoint))
        << Hex(byte);
    if (!glyph.utf8.empty()) {
      EXPECT_EQ(Cp437ToUtf8(static_cast<std::uint8_t>(byte)), glyph.utf8) << Hex(byte);
    }
  }
}

}  // namespace
}  // namespace nodeguard
