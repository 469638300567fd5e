/*
 * Compares names by folding A to Z alone and picks a directory entry as entries arrive;
 * ChooseDosEntry feeds its list through DosEntryChoice, so both ways give the same answer.
 */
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
  DosEntryChoice choice(name);
  for (const std::string& entry : entries) choice.Offer(entry);
  return choice.Chosen();
}

// For "A.DAT", offering "a.dat" and then "A.dat" keeps "A.dat", as capitals sort first.
void DosEntryChoice::Offer(std::string_view entry) {
  if (exact_) return;
  if (entry == name_) {
    chosen_ = name_;
    // The exact spelling is final: later offers return at once.
    exact_ = true;
  } else if (SameDosName(entry, name_) && (!chosen_ || entry < *chosen_)) {
    chosen_ = std::string(entry);
  }
}

}  // namespace nodeguard
