#pragma once
// Which drop file lockdoor takes for a node, by the names alone.
//
// In the node's drop directory, by the DOS name rule (the spelling first, else
// the first entry that matches without case): DORINFO1.DEF; else the node's
// DORINFOx.DEF; else DOOR32.SYS; else DOOR.SYS. The x of DORINFOx.DEF is the
// node in the BBS's own spelling: decimal (DORINFO10.DEF), upper-case
// hexadecimal (DORINFOA.DEF), or 1 to 9, then 0 for node 10, then letters of
// either case. With one DORINFO file in the directory lockdoor takes that one.
// With several it takes the one that spells the node --node names; where two
// spell it in different ways, the one in the spelling all the directory's
// DORINFO names fit (decimal, else hexadecimal, else the single characters).
// Several and no --node: DORINFO1.DEF where it is there (as lockstamp and
// lockbanr would take it), else an error naming them. Several with --node, none
// of them the node's: an error naming them, since any of them is another
// node's caller.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/drop/drop_facts.h"

namespace nodeguard::launcher {

struct DropChoice {
  std::string entry;          // the entry's name as spelled; empty when none is taken
  DropFormat format = DropFormat::kDorinfo;
  bool asIs = false;          // DORINFO1.DEF as lockstamp and lockbanr would open it
  std::string problem;        // why none is taken, in words
  bool none = false;          // there is no drop file at all
};

// The names lockdoor looks for in a directory, for a message.
inline constexpr std::string_view kLookedFor = "DORINFO1.DEF, DORINFOx.DEF, DOOR32.SYS, DOOR.SYS";

// The drop file among a directory's entries.
DropChoice ChooseDropEntry(const std::vector<std::string>& entries, std::optional<long> node);

// A drop file the BBS named itself: its format by its name, given the entries of
// its directory (to tell whether lockstamp and lockbanr would open it as their
// DORINFO1.DEF). No entry when the name is none of the drop files.
DropChoice ChooseNamedDropFile(std::string_view name, const std::vector<std::string>& entries);

// Every way a BBS may spell node `node` in DORINFOx.DEF.
std::vector<std::string> DorinfoNodeSpellings(long node);

}  // namespace nodeguard::launcher
