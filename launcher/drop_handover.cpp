/*
 * Settles which directory the door's programs read their drop file from. A source marked as is
 * keeps its own directory; otherwise a private one receives the text. Names from the request are
 * laid over the parsed facts only when that text has to be formatted.
 */
#include "launcher/drop_handover.h"

#include <unistd.h>

#include <climits>

#include "common/drop_file.h"
#include "launcher/dorinfo_def.h"
#include "launcher/drop_text.h"
#include "launcher/messages.h"

namespace nodeguard::launcher {

DropFacts FactsForPrograms(const DropFacts& facts, const LaunchRequest& request,
                           std::string_view hostName) {
  DropFacts given = facts;
  // The alias replaces the caller only if the drop file has one with a first name; otherwise the
  // file's caller stays.
  if (request.alias && facts.alias && !facts.alias->first.empty()) given.caller = *facts.alias;
  if (request.bbs) {
    given.bbsName = ToCp437(*request.bbs);
  } else if (given.bbsName.empty()) {
    given.bbsName = ToCp437(hostName);
  }
  return given;
}

std::optional<DropHandover> HandOverDropFile(const DropSource& source, const LaunchRequest& request,
                                             std::string& problem) {
  // Must come first: such a source may carry no facts, and they are dereferenced below.
  if (source.asIs) return DropHandover{source.dropDir, std::nullopt};
  auto directory = PrivateDir::Create(PrivateDirBase(PrivateDirUse::kArgument), problem);
  if (!directory) return std::nullopt;
  // A node's DORINFOx.DEF is a DORINFO1.DEF by another name: the programs read
  // the BBS's own bytes. Any other format is written in that layout.
  const std::string text = source.format == DropFormat::kDorinfo
                               ? source.bytes
                               : FormatDorinfo(FactsForPrograms(*source.facts, request, HostName()));
  if (const int error = directory->WriteFile(kDropFileName, text); error != 0) {
    problem = "cannot write " + directory->PathOf(kDropFileName) + ": " + ErrorText(error);
    return std::nullopt;
  }
  // Taken before the move, which hands the directory to the result.
  std::string dropDir = directory->Path();
  return DropHandover{std::move(dropDir), std::move(directory)};
}

std::string HostName() {
  // Zeroed and one byte longer than is filled, so a cut name still ends.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace nodeguard::launcher
