#include "common/dos_names.h"

#include <algorithm>

namespace nodeguard {
namespace {

char AsciiLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

}  // namespace

bool SameDosName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::optional<std::string> ChooseDosEntry(std::string_view name,
                                          const std::vector<std::string>& entries) {
  std::optional<std::string> chosen;
  for (const std::string& entry : entries) {
    if (entry == name) return entry;
    if (SameDosName(entry, name) && (!chosen || entry < *chosen)) chosen = entry;
  }
  return chosen;
}

}  // namespace nodeguard
