/*
 * Turns a loaded drop file into the directory the programs are to read. An as-is file needs no
 * work; for the others HandOverDropFile makes a private directory and writes DORINFO1.DEF there,
 * from the file's bytes or from the facts that FactsForPrograms has adjusted.
 */
#include "launcher/drop/drop_handover.h"

#include "common/drop_file.h"
#include "launcher/base/host_name.h"
#include "launcher/base/messages.h"
#include "launcher/drop/dorinfo_def.h"
#include "launcher/drop/drop_text.h"

namespace nodeguard::launcher {

DropFacts FactsForPrograms(const DropFacts& facts, const NamesGiven& names,
                           std::string_view hostName) {
  DropFacts given = facts;
  // An alias with an empty first name is passed over, so the caller keeps the name from the file.
  if (names.alias && facts.alias && !facts.alias->first.empty()) given.caller = *facts.alias;
  if (names.bbs) {
    given.bbsName = ToCp437(*names.bbs);
  } else if (given.bbsName.empty()) {
    given.bbsName = ToCp437(hostName);
  }
  return given;
}

// `source.facts` must be set for any format but DORINFO. LoadDropFile sees to that: it leaves the
// facts out only for a DORINFO file, whose bytes are copied without them.
std::optional<DropHandover> HandOverDropFile(const DropSource& source, const NamesGiven& names,
                                             std::string& problem) {
  if (source.asIs) return DropHandover{source.dropDir, std::nullopt};
  auto directory = PrivateDir::Create(PrivateDirBase(PrivateDirUse::kArgument), problem);
  if (!directory) return std::nullopt;
  // A node's DORINFOx.DEF is a DORINFO1.DEF by another name: the programs read
  // the BBS's own bytes. Any other format is written in that layout.
  const std::string text = source.format == DropFormat::kDorinfo
                               ? source.bytes
                               : FormatDorinfo(FactsForPrograms(*source.facts, names, HostName()));
  if (const int error = directory->WriteFile(kDropFileName, text); error != 0) {
    problem = "cannot write " + directory->PathOf(kDropFileName) + ": " + ErrorText(error);
    return std::nullopt;
  }
  // Taken before `directory` is moved into the result.
  std::string dropDir = directory->Path();
  return DropHandover{std::move(dropDir), std::move(directory)};
}

}  // namespace nodeguard::launcher
