#pragma once
// DOS names on a host whose names have case. DOS has none, so a name matches
// every entry that spells it without regard to ASCII case, and an open takes one
// of those entries by one rule. lockbanr and lockstamp open their files by it,
// and lockdoor predicts by it which marker lockbanr will read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodeguard {

// True when the two names are the same without regard to ASCII case.
bool SameDosName(std::string_view a, std::string_view b);

// The entry that an open of `name` takes among a directory's entries: `name` as
// spelled, else the first entry in sorted order that matches it without case;
// none when no entry does.
std::optional<std::string> ChooseDosEntry(std::string_view name,
                                          const std::vector<std::string>& entries);

// The same choice made as the entries come, one at a time, so that a directory
// of any size is never held whole.
class DosEntryChoice {
 public:
  explicit DosEntryChoice(std::string_view name) : name_(name) {}
  void Offer(std::string_view entry);
  const std::string& Name() const { return name_; }
  const std::optional<std::string>& Chosen() const { return chosen_; }

 private:
  std::string name_;
  std::optional<std::string> chosen_;
  bool exact_ = false;
};

}  // namespace nodeguard
