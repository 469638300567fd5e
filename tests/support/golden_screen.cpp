/*
 * Compares a screen or a byte string with a fixture file and explains a mismatch as a gtest
 * result. A screen is first turned into text by RenderScreen and compared as a whole, then split
 * into lines only to build the diff. Bytes are compared raw, and SpellBytes makes them readable
 * for the message and the dump. When regenerating, both matchers write the fixture before reading
 * it back.
 */
#include "tests/support/golden_screen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/cp437_glyphs.h"

namespace nodeguard::testing {
namespace {

std::filesystem::path GoldenPath(const std::string& file) {
  return std::filesystem::path(NODEGUARD_TEST_DATA) / "golden" / file;
}

bool Regenerating() {
  const char* value = std::getenv("NODEGUARD_REGENERATE_GOLDEN");
  // Unset, empty and "0" all mean no, so the variable can be switched off without removing it.
  return value && *value && std::string(value) != "0";
}

std::string ReadFile(const std::filesystem::path& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string RenderScreen(const ScreenModel& screen) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "glyphs\n";
  for (int r = 1; r <= kScreenRows; ++r) {
    out += '|';
    // A glyph may take several UTF-8 bytes, so a row has a fixed number of characters but not of
    // bytes.
    for (int c = 1; c <= kScreenColumns; ++c) out += Cp437ToUtf8(screen.At(c, r).ch);
    out += "|\n";
  }
  out += "foreground\n";
  for (int r = 1; r <= kScreenRows; ++r) {
    out += '|';
    for (int c = 1; c <= kScreenColumns; ++c) out += kHex[screen.At(c, r).attr & 0x0F];
    out += "|\n";
  }
  out += "background\n";
  for (int r = 1; r <= kScreenRows; ++r) {
    out += '|';
    // Three bits only, so the top attribute bit is not part of the fixture: 0x1E and 0x9E both
    // give foreground E and background 1.
    for (int c = 1; c <= kScreenColumns; ++c) out += kHex[(screen.At(c, r).attr >> 4) & 0x07];
    out += "|\n";
  }
  out += "cursor column " + std::to_string(screen.CursorColumn()) + " row " +
         std::to_string(screen.CursorRow()) + "\n";
  return out;
}

::testing::AssertionResult MatchesGoldenScreen(const ScreenModel& screen, const std::string& name) {
  const std::string actual = RenderScreen(screen);
  const auto path = GoldenPath(name + ".txt");
  if (Regenerating()) WriteFile(path, actual);
  bool found = false;
  // Read back even after regenerating, so a fixture that could not be written still fails the
  // test.
  const std::string expected = ReadFile(path, found);
  if (!found) return ::testing::AssertionFailure() << "no golden screen " << path << "\n" << actual;
  if (expected == actual) return ::testing::AssertionSuccess();
  const auto want = Lines(expected);
  const auto got = Lines(actual);
  std::ostringstream diff;
  diff << "screen differs from " << path << ":\n";
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string a = i < want.size() ? want[i] : "";
    const std::string b = i < got.size() ? got[i] : "";
    if (a != b) diff << "line " << i + 1 << "\n  want " << a << "\n  got  " << b << "\n";
  }
  return ::testing::AssertionFailure() << diff.str();
}

std::string SpellBytes(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == 27) {
      // A backslash is spelled as \x5C, so one in the dump always begins an escape and cannot be
      // mistaken for data.
      out += "\\e";
    } else if (byte < 32 || byte >= 127 || byte == '\\') {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02X", byte);
      out += text;
      // The line break is added after the spelled \x0A, for reading only.
      if (byte == 10) out += '\n';
    } else {
      out += ch;
    }
  }
  return out;
}

::testing::AssertionResult MatchesGoldenBytes(const std::string& bytes, const std::string& name) {
  const auto path = GoldenPath(name + ".bin");
  if (Regenerating()) {
    WriteFile(path, bytes);
    // The dump is for people; only the .bin file is compared.
    WriteFile(GoldenPath(name + ".txt"), SpellBytes(bytes));
  }
  bool found = false;
  const std::string expected = ReadFile(path, found);
  if (!found) return ::testing::AssertionFailure() << "no golden bytes " << path;
  if (expected == bytes) return ::testing::AssertionSuccess();
  // Stops at the first difference, or at the shorter length when one string begins the other;
  // substr then gives an empty piece for the one that ended.
  std::size_t at = 0;
  while (at < expected.size() && at < bytes.size() && expected[at] == bytes[at]) ++at;
  return ::testing::AssertionFailure()
         << "bytes differ from " << path << " at offset " << at << "\n  want "
         << SpellBytes(expected.substr(at, 60)) << "\n  got  " << SpellBytes(bytes.substr(at, 60));
}

}  // namespace nodeguard::testing
