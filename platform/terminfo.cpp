#include "platform/terminfo.h"

#include <cstdint>

namespace nodeguard::host {
namespace {

// The compiled format: six little-endian 16-bit counts, the names, the booleans,
// the numbers (16-bit, or 32-bit in the extended format), the string offsets
// and the string table.
constexpr int kLegacyMagic = 0432;
constexpr int kExtendedMagic = 01036;
// Indices of the string capabilities, in terminfo's fixed order.
constexpr int kEnterAcs = 25;   // smacs
constexpr int kExitAcs = 38;    // rmacs
constexpr int kAcsChars = 146;  // acsc
constexpr int kEnableAcs = 155; // enacs

int Short(std::string_view data, std::size_t at) {
  if (at + 2 > data.size()) return -1;
  const auto low = static_cast<unsigned char>(data[at]);
  const auto high = static_cast<unsigned char>(data[at + 1]);
  return static_cast<std::int16_t>(low | (high << 8));
}

// Where the string capabilities of an entry lie.
struct StringSection {
  std::size_t offsets = 0;  // the first string's offset into the table
  std::size_t table = 0;    // the string table
  int count = 0;
  int tableSize = 0;
};

std::optional<StringSection> FindStrings(std::string_view data) {
  const int magic = Short(data, 0);
  const int nameSize = Short(data, 2), bools = Short(data, 4), numbers = Short(data, 6);
  const int strings = Short(data, 8), tableSize = Short(data, 10);
  if ((magic != kLegacyMagic && magic != kExtendedMagic) || nameSize < 0 || bools < 0 ||
      numbers < 0 || strings < 0 || tableSize < 0)
    return std::nullopt;
  std::size_t at = 12 + static_cast<std::size_t>(nameSize) + static_cast<std::size_t>(bools);
  if (at % 2) ++at;  // the numbers start on an even offset
  at += static_cast<std::size_t>(numbers) * (magic == kExtendedMagic ? 4 : 2);
  const std::size_t table = at + static_cast<std::size_t>(strings) * 2;
  if (table + static_cast<std::size_t>(tableSize) > data.size()) return std::nullopt;
  return StringSection{at, table, strings, tableSize};
}

// The string capability `index`, up to its NUL; empty when absent or cancelled.
// Only the capabilities asked for are looked at, so a crafted entry whose
// strings all share one long text costs nothing more.
std::string_view StringAt(std::string_view data, const StringSection& section, int index) {
  if (index >= section.count) return {};
  const int offset = Short(data, section.offsets + static_cast<std::size_t>(index) * 2);
  if (offset < 0 || offset >= section.tableSize) return {};  // absent or cancelled
  const std::string_view rest = data.substr(section.table + static_cast<std::size_t>(offset),
                                            static_cast<std::size_t>(section.tableSize - offset));
  return rest.substr(0, rest.find('\0'));
}

}  // namespace

std::optional<LineDrawingSet> ParseTerminfo(std::string_view entry) {
  const std::optional<StringSection> strings = FindStrings(entry);
  if (!strings || strings->count <= kAcsChars) return std::nullopt;
  LineDrawingSet set;
  set.enter = StringAt(entry, *strings, kEnterAcs);
  set.exit = StringAt(entry, *strings, kExitAcs);
  set.enable = StringAt(entry, *strings, kEnableAcs);
  const std::string_view pairs = StringAt(entry, *strings, kAcsChars);
  if (set.enter.empty() || set.exit.empty() || pairs.empty()) return std::nullopt;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const auto vt100 = static_cast<unsigned char>(pairs[i]);
    if (vt100 < set.map.size()) set.map[vt100] = pairs[i + 1];
  }
  return set;
}

}  // namespace nodeguard::host
