/*
 * Picks the needed lines out of a DOOR32.SYS file by number and turns them into DropFacts, noting
 * in `defaulted` what had to be assumed. Only a missing name makes it refuse the file.
 */
#include "launcher/drop/door32_sys.h"

#include <vector>

#include "launcher/drop/drop_text.h"

namespace nodeguard::launcher {
namespace {

enum Line : int {
  kHandle = 2,
  kSpeed = 3,
  kBbsId = 4,
  kRealName = 6,
  kAlias = 7,
  kEmulation = 10,
  kNode = 11,
};

}  // namespace

DropParse ParseDoor32Sys(std::string_view bytes) {
  const DropFields lines(bytes);
  DropParse parse;
  DropFacts& facts = parse.facts.emplace();
  facts.format = DropFormat::kDoor32Sys;
  facts.port = 1;
  facts.bbsName = lines.Text(kBbsId);
  facts.caller = SplitCallerName(lines.Text(kRealName));
  if (!lines.Text(kAlias).empty()) facts.alias = SplitCallerName(lines.Text(kAlias));
  // The alias has to be read before this check, since it stands in for a missing real name.
  if (facts.caller.first.empty()) {
    if (!facts.alias) return RefuseLine(kRealName, "no caller's name (nor an alias on line 7)");
    facts.caller = *facts.alias;
    parse.defaulted.push_back("line 6: no real name; the alias on line 7 taken");
  }
  facts.handle = lines.Number(kHandle, "the comm handle", "no handle taken", parse.defaulted);
  facts.speed = lines.Number(kSpeed, "the speed", "0 taken", parse.defaulted, 0).value_or(0);
  // 0 means no ANSI and 1 or higher means ANSI; a blank line gives no number, becomes 1 and so
  // counts as ANSI.
  facts.ansi = lines.Number(kEmulation, "the emulation", "ANSI taken", parse.defaulted).value_or(1) >= 1;
  // A file of ten lines names no node; that is no loose field.
  if (lines.Count() >= kNode) facts.node = lines.Number(kNode, "the node", "no node taken", parse.defaulted, 0);
  return parse;
}

}  // namespace nodeguard::launcher
