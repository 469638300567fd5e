#pragma once
// What the renderer asks terminfo about the local terminal: whether it has a
// line-drawing set, and how to switch to it and back (smacs, rmacs, enacs, and
// the acsc map of the VT100 line-drawing characters to the terminal's own).
// Read straight from the compiled entry, so the build needs no curses library.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nodeguard::host {

struct LineDrawingSet {
  std::string enter;   // smacs
  std::string exit;    // rmacs
  std::string enable;  // enacs, sent once before the set is first used; may be empty
  // For each VT100 line-drawing character ('q' the horizontal line, 'x' the
  // vertical one, ...) the character that draws it in the set; 0 for none.
  std::array<char, 128> map{};

  char For(char vt100) const {
    const auto index = static_cast<unsigned char>(vt100);
    return index < map.size() ? map[index] : 0;
  }
};

// The line-drawing set of a compiled terminfo entry; none when the entry has no
// smacs, rmacs or acsc, or is not one.
std::optional<LineDrawingSet> ParseTerminfo(std::string_view entry);

// The longest compiled entry there is: the extended format's own limit.
inline constexpr std::size_t kMaxTerminfoEntry = 32768;

}  // namespace nodeguard::host
