#pragma once
// The drop file as lockstamp and lockbanr get it: a DORINFO1.DEF that they open as
// their own goes to them as it is, in the node's drop directory; a node's
// DORINFOx.DEF is copied byte for byte, and any other format written as an
// equivalent DORINFO1.DEF, as DORINFO1.DEF into a private directory of lockdoor's
// (launcher/private/private_dir.h), which both programs are given instead, and which goes
// away at the end of lockdoor's run.

#include <optional>
#include <string>
#include <string_view>

#include "launcher/drop/drop_facts.h"
#include "launcher/drop/drop_source.h"
#include "launcher/private/private_dir.h"

namespace nodeguard::launcher {

// The facts the programs are given, with the command line's say: --alias takes
// DOOR32.SYS's alias (where it has one) for the real name; the BBS's name of a
// converted file is --bbs, else the file's own (DOOR32.SYS's line 4), else
// `hostName`. Names from the command line in UTF-8 are taken to code page 437.
struct NamesGiven {
  bool alias = false;               // --alias
  std::optional<std::string> bbs;   // --bbs
};
DropFacts FactsForPrograms(const DropFacts& facts, const NamesGiven& names,
                           std::string_view hostName);

struct DropHandover {
  std::string dropDir;                  // the directory the programs read
  std::optional<PrivateDir> converted;  // where a converted file lives
};

// Hands the drop file over; nothing, with the reason in `problem`, when the
// private directory or its file cannot be made.
std::optional<DropHandover> HandOverDropFile(const DropSource& source, const NamesGiven& names,
                                             std::string& problem);

}  // namespace nodeguard::launcher
