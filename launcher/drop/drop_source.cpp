#include "launcher/drop/drop_source.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "launcher/base/messages.h"
#include "launcher/drop/door32_sys.h"
#include "launcher/drop/door_sys.h"
#include "launcher/drop/dorinfo_def.h"
#include "launcher/drop/drop_choice.h"
#include "platform/base/directory_listing.h"
#include "platform/base/input_file.h"
#include "platform/base/path_walk.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

using host::RetryAtOnce;
using host::WalkedPath;

// The entries of the directory a walk reached.
std::optional<std::vector<std::string>> Entries(const WalkedPath& walked) {
  return host::ListDirectory(walked.directory.Get(), ".", RetryAtOnce);
}

// A path that does not lead to a file: nothing there (a missing directory too)
// is no drop file; anything else is a fault the sysop must see.
bool NothingThere(const WalkedPath& walked) {
  return walked.hostError == ENOENT || walked.hostError == ENOTDIR;
}

DropParse Parse(DropFormat format, std::string_view bytes) {
  switch (format) {
    case DropFormat::kDorinfo:
      return ReadDorinfo(bytes);
    case DropFormat::kDoor32Sys:
      return ParseDoor32Sys(bytes);
    case DropFormat::kDoorSys:
      return ParseDoorSys(bytes);
  }
  return RefuseLine(0, "unknown format");
}

std::string Join(const std::string& directory, const std::string& name) {
  return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

DropLoad Refused(std::string problem) { return DropLoad{std::nullopt, std::move(problem), false}; }
DropLoad Missing(std::string problem) { return DropLoad{std::nullopt, std::move(problem), true}; }

}  // namespace

// The path is walked by the rule of every file the programs read: a symbolic
// link in any component is followed only when its owner is trusted.
DropLoad LoadDropFile(const std::string& drop, std::optional<long> node) {
  WalkedPath walked = host::WalkToLastComponent(drop, host::PathSyntax::kHost, RetryAtOnce);
  if (walked.error != 0) {
    if (NothingThere(walked)) return Missing("no drop file: " + drop + ": " + walked.why);
    return Refused("cannot reach " + drop + ": " + walked.why);
  }
  DropSource source;
  DropChoice choice;
  if (host::LastComponentIsDirectory(walked)) {
    source.dropDir = drop;
    if (host::EnterLastComponent(walked) != 0)
      return Refused("cannot reach the drop directory " + drop + ": " + walked.why);
    const auto entries = Entries(walked);
    if (!entries) return Refused("cannot read the drop directory " + drop + ": " + ErrorText(errno));
    choice = ChooseDropEntry(*entries, node);
    if (choice.entry.empty()) {
      DropLoad none = Refused(choice.problem + " in " + drop);
      none.missing = choice.none;
      return none;
    }
  } else {
    struct stat info {};
    if (host::Sys().FstatAt(walked.directory.Get(), walked.name.c_str(), &info,
                            AT_SYMLINK_NOFOLLOW) != 0)
      return Missing("no drop file: " + drop + ": " + ErrorText(errno));
    const std::size_t slash = drop.rfind('/');
    source.dropDir = slash == 0 ? "/" : drop.substr(0, slash);
    choice = ChooseNamedDropFile(walked.name, Entries(walked).value_or(std::vector<std::string>()));
    if (choice.entry.empty()) return Refused(drop + ": " + choice.problem);
  }
  source.file = Join(source.dropDir, choice.entry);
  source.format = choice.format;
  source.asIs = choice.asIs;
  walked.name = choice.entry;
  const host::InputFile read = host::ReadLastComponent(walked, kMostDropBytes);
  if (read.error != 0) {
    const std::string why = read.tooLong ? "larger than " + std::to_string(kMostDropBytes / 1024) +
                                      " KiB: not a drop file"
                                : walked.why;
    return Refused("cannot read the drop file " + source.file + ": " + why);
  }
  source.bytes = read.bytes;
  DropParse parse = Parse(source.format, read.bytes);
  source.defaulted = std::move(parse.defaulted);
  if (!parse.facts) {
    const std::string why = source.file + " line " + std::to_string(parse.line) + ": " + parse.problem;
    // lockstamp and lockbanr read a DORINFO file by their own rules.
    if (source.format == DropFormat::kDorinfo) {
      source.unread = why;
      return DropLoad{std::move(source), {}, false};
    }
    return Refused("refused the drop file " + why);
  }
  source.facts = std::move(parse.facts);
  // A file its writer means otherwise than the programs read it goes to them as a copy.
  if (parse.handedOn) {
    source.bytes = std::move(*parse.handedOn);
    source.asIs = false;
  }
  return DropLoad{std::move(source), {}, false};
}

}  // namespace nodeguard::launcher
