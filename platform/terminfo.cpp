#include "platform/terminfo.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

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

// The string capabilities of an entry; an absent one is empty.
std::vector<std::string> Strings(std::string_view data) {
  const int magic = Short(data, 0);
  const int nameSize = Short(data, 2), bools = Short(data, 4), numbers = Short(data, 6);
  const int strings = Short(data, 8), tableSize = Short(data, 10);
  if ((magic != kLegacyMagic && magic != kExtendedMagic) || nameSize < 0 || bools < 0 ||
      numbers < 0 || strings < 0 || tableSize < 0)
    return {};
  std::size_t at = 12 + static_cast<std::size_t>(nameSize + bools);
  if (at % 2) ++at;  // the numbers start on an even offset
  at += static_cast<std::size_t>(numbers) * (magic == kExtendedMagic ? 4 : 2);
  const std::size_t table = at + static_cast<std::size_t>(strings) * 2;
  if (table + static_cast<std::size_t>(tableSize) > data.size()) return {};
  std::vector<std::string> found(static_cast<std::size_t>(strings));
  for (int i = 0; i < strings; ++i) {
    const int offset = Short(data, at + static_cast<std::size_t>(i) * 2);
    if (offset < 0 || offset >= tableSize) continue;  // absent or cancelled
    const std::string_view rest = data.substr(table + static_cast<std::size_t>(offset),
                                              static_cast<std::size_t>(tableSize - offset));
    found[static_cast<std::size_t>(i)] = std::string(rest.substr(0, rest.find('\0')));
  }
  return found;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The places terminfo entries are kept, in the order curses looks at them.
std::vector<std::string> Directories() {
  std::vector<std::string> directories;
  if (const char* own = std::getenv("TERMINFO")) directories.emplace_back(own);
  if (const char* home = std::getenv("HOME")) directories.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    std::stringstream parts(list);
    for (std::string part; std::getline(parts, part, ':');)
      if (!part.empty()) directories.push_back(part);
  }
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
    directories.emplace_back(system);
  return directories;
}

}  // namespace

std::optional<LineDrawingSet> ParseTerminfo(std::string_view entry) {
  const std::vector<std::string> strings = Strings(entry);
  if (static_cast<int>(strings.size()) <= kAcsChars) return std::nullopt;
  LineDrawingSet set;
  set.enter = strings[kEnterAcs];
  set.exit = strings[kExitAcs];
  if (static_cast<int>(strings.size()) > kEnableAcs) set.enable = strings[kEnableAcs];
  const std::string& pairs = strings[kAcsChars];
  if (set.enter.empty() || set.exit.empty() || pairs.empty()) return std::nullopt;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const auto vt100 = static_cast<unsigned char>(pairs[i]);
    if (vt100 < set.map.size()) set.map[vt100] = pairs[i + 1];
  }
  return set;
}

std::optional<LineDrawingSet> LookUpLineDrawing(std::string_view term) {
  if (term.empty() || term.find('/') != std::string_view::npos || term.front() == '.')
    return std::nullopt;
  const std::string name(term);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name.front()));
  for (const std::string& directory : Directories()) {
    for (const std::string& sub : {std::string(1, name.front()), std::string(hex)}) {
      if (const auto data = ReadFile(directory + "/" + sub + "/" + name)) return ParseTerminfo(*data);
    }
  }
  return std::nullopt;
}

}  // namespace nodeguard::host
