/*
 * Picks one drop file from a list of names and never opens one: the outcome is a DropChoice with
 * either an entry and its format or a problem in words. For a directory, ChooseDropEntry gathers
 * the DORINFO names into a map keyed by upper-case suffix, and NodesSuffix matches the node
 * against those keys through the table of spellings. Any DORINFO file settles the matter, by a
 * choice or an error, before DOOR32.SYS and DOOR.SYS are looked at. ChooseNamedDropFile skips that
 * search and judges a single name. Both take DORINFO files through TakenDorinfo, which decides
 * whether the file can be used in place.
 */
#include "launcher/drop/drop_choice.h"

#include <algorithm>
#include <map>

#include "common/dos_names.h"

namespace nodeguard::launcher {
namespace {

constexpr std::string_view kDorinfoStart = "DORINFO";
constexpr std::string_view kDorinfoEnd = ".DEF";
constexpr std::string_view kDorinfo1 = "DORINFO1.DEF";
constexpr std::size_t kLongestSuffix = 3;

char Upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsAlnum(char ch) { return IsDigit(ch) || (Upper(ch) >= 'A' && Upper(ch) <= 'Z'); }

// The x of a DORINFOx.DEF name, in upper case; none for any other name.
std::optional<std::string> DorinfoSuffix(std::string_view name) {
  // Refuses DORINFO.DEF too, whose 11 characters leave no x, so a suffix is never empty. The
  // length also keeps the two substr calls below within the name.
  if (name.size() <= kDorinfoStart.size() + kDorinfoEnd.size()) return std::nullopt;
  if (!SameDosName(name.substr(0, kDorinfoStart.size()), kDorinfoStart) ||
      !SameDosName(name.substr(name.size() - kDorinfoEnd.size()), kDorinfoEnd))
    return std::nullopt;
  const std::string_view x = name.substr(
      kDorinfoStart.size(), name.size() - kDorinfoStart.size() - kDorinfoEnd.size());
  if (x.size() > kLongestSuffix || !std::all_of(x.begin(), x.end(), IsAlnum)) return std::nullopt;
  std::string suffix;
  // The map's keys and FitsHexadecimal count on upper case: DORINFOa.DEF and DORINFOA.DEF both
  // give "A".
  for (const char ch : x) suffix += Upper(ch);
  return suffix;
}

std::string DorinfoName(std::string_view suffix) {
  return std::string(kDorinfoStart) + std::string(suffix) + std::string(kDorinfoEnd);
}

std::string Decimal(long node) { return std::to_string(node); }

std::string Hexadecimal(long node) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Puts each digit in front of the ones before it: 26 gives "A" (26 % 16 = 10), then "1A". Zero
  // or less gives an empty text.
  for (long rest = node; rest > 0; rest /= 16) text.insert(text.begin(), kDigits[rest % 16]);
  return text;
}

// 1 to 9, 0 for node 10, then A for node 11 up to Z for node 36.
std::string SingleCharacter(long node) {
  if (node >= 1 && node <= 9) return Decimal(node);
  if (node == 10) return "0";
  if (node >= 11 && node <= 36) return std::string(1, static_cast<char>('A' + node - 11));
  return {};
}

// The spellings, each a rule that every DORINFO name of a directory may fit.
struct Spelling {
  // Gives an empty text where this spelling has none for the node, as SingleCharacter does from
  // node 37 on.
  std::string (*spell)(long);
  bool (*fits)(std::string_view suffix);
};

// Also turns away a lone "0", which only the single-character spelling writes (for node 10). Its
// presence therefore rules out decimal and hexadecimal for the whole directory.
bool NoLeadingZero(std::string_view s) { return !s.empty() && s.front() != '0'; }
bool FitsDecimal(std::string_view s) {
  return NoLeadingZero(s) && std::all_of(s.begin(), s.end(), IsDigit);
}
bool FitsHexadecimal(std::string_view s) {
  return NoLeadingZero(s) && std::all_of(s.begin(), s.end(), [](char ch) {
           return IsDigit(ch) || (ch >= 'A' && ch <= 'F');
         });
}
bool FitsSingleCharacter(std::string_view s) { return s.size() == 1; }

// The order matters to NodesSuffix: every suffix that fits decimal fits hexadecimal as well, so
// decimal has to be tried first.
constexpr Spelling kSpellings[] = {
    {Decimal, FitsDecimal},
    {Hexadecimal, FitsHexadecimal},
    {SingleCharacter, FitsSingleCharacter},
};

std::string NameList(const std::map<std::string, std::string>& dorinfos) {
  std::string list;
  for (const auto& [suffix, entry] : dorinfos) list += (list.empty() ? "" : ", ") + entry;
  return list;
}

// The node's DORINFO file among several, by suffix; none when no suffix, or no
// one suffix, is the node's.
std::optional<std::string> NodesSuffix(const std::map<std::string, std::string>& dorinfos,
                                       long node) {
  // Each spelling that is in the directory, once: node 5 is "5" in all three spellings and must
  // not count as three candidates.
  std::vector<std::string> spelled;
  for (const std::string& spelling : DorinfoNodeSpellings(node))
    if (dorinfos.count(spelling) && std::find(spelled.begin(), spelled.end(), spelling) == spelled.end())
      spelled.push_back(spelling);
  if (spelled.size() == 1) return spelled.front();
  if (spelled.empty()) return std::nullopt;
  // For node 16 both "16" and "10" (hexadecimal) may be there. With only 10 and 16 in the
  // directory all names fit decimal, and "16" is taken. An added A breaks decimal but fits
  // hexadecimal, so "10" is taken.
  for (const Spelling& rule : kSpellings) {
    const bool allFit = std::all_of(dorinfos.begin(), dorinfos.end(),
                                    [&](const auto& pair) { return rule.fits(pair.first); });
    if (allFit && dorinfos.count(rule.spell(node))) return rule.spell(node);
  }
  return std::nullopt;
}

DropChoice Taken(std::string entry, DropFormat format, bool asIs = false) {
  return DropChoice{std::move(entry), format, asIs, {}};
}

// Compares exact spellings: if DORINFO1.DEF and dorinfo1.def are both there, the DOS name rule
// opens the first, so the second is not marked as is and reaches the programs as a copy.
DropChoice TakenDorinfo(const std::string& entry, const std::vector<std::string>& entries) {
  const auto programsOwn = ChooseDosEntry(kDorinfo1, entries);
  return Taken(entry, DropFormat::kDorinfo, programsOwn && *programsOwn == entry);
}

}  // namespace

std::vector<std::string> DorinfoNodeSpellings(long node) {
  std::vector<std::string> spellings;
  // Hexadecimal would give an empty text here, but Decimal would spell 0 or a negative number as
  // if it were a node.
  if (node < 1) return spellings;
  for (const Spelling& rule : kSpellings) {
    const std::string spelling = rule.spell(node);
    if (!spelling.empty()) spellings.push_back(spelling);
  }
  return spellings;
}

DropChoice ChooseDropEntry(const std::vector<std::string>& entries, std::optional<long> node) {
  // Each DORINFO file by its upper-case suffix, as the DOS name rule opens it.
  std::map<std::string, std::string> dorinfos;
  for (const std::string& entry : entries) {
    const auto suffix = DorinfoSuffix(entry);
    // Two entries that differ only in case count as one file. The lookup can be dereferenced
    // because `entry` itself matches the name rebuilt from its suffix.
    if (suffix && !dorinfos.count(*suffix))
      dorinfos[*suffix] = *ChooseDosEntry(DorinfoName(*suffix), entries);
  }
  if (dorinfos.size() == 1) return TakenDorinfo(dorinfos.begin()->second, entries);
  if (dorinfos.size() > 1) {
    if (node) {
      if (const auto suffix = NodesSuffix(dorinfos, *node))
        return TakenDorinfo(dorinfos.at(*suffix), entries);
      // Ends in an error even if a DOOR32.SYS is there. `none` stays false, so LoadDropFile
      // reports a refusal and not a missing file.
      return DropChoice{{}, DropFormat::kDorinfo, false,
                        "several DORINFO files (" + NameList(dorinfos) + ") and none of node " +
                            std::to_string(*node)};
    }
    if (dorinfos.count("1")) return TakenDorinfo(dorinfos.at("1"), entries);
    return DropChoice{{}, DropFormat::kDorinfo, false,
                      "several DORINFO files (" + NameList(dorinfos) +
                          "): --node N says which node's to take"};
  }
  if (const auto door32 = ChooseDosEntry("DOOR32.SYS", entries))
    return Taken(*door32, DropFormat::kDoor32Sys);
  if (const auto doorSys = ChooseDosEntry("DOOR.SYS", entries))
    return Taken(*doorSys, DropFormat::kDoorSys);
  return DropChoice{{}, DropFormat::kDorinfo, false,
                    "no drop file (looked for " + std::string(kLookedFor) + ")", true};
}

// The entries serve only the as-is test. LoadDropFile passes an empty list when it cannot read the
// directory; a DORINFO file is then still taken, but as a copy.
DropChoice ChooseNamedDropFile(std::string_view name, const std::vector<std::string>& entries) {
  if (DorinfoSuffix(name)) return TakenDorinfo(std::string(name), entries);
  if (SameDosName(name, "DOOR32.SYS")) return Taken(std::string(name), DropFormat::kDoor32Sys);
  if (SameDosName(name, "DOOR.SYS")) return Taken(std::string(name), DropFormat::kDoorSys);
  return DropChoice{{}, DropFormat::kDorinfo, false,
                    "not a drop file lockdoor knows by its name (" + std::string(kLookedFor) +
                        ")"};
}

}  // namespace nodeguard::launcher
