/*
 * Turns a path, either a directory or a file, into a parsed drop file or a reason for having none.
 * The path is first resolved to a directory and one entry in it, then the entry is opened relative
 * to that directory, read under a size limit and parsed by its format. Failures travel upwards as
 * text, and LoadDropFile adds the path to them.
 */
#include "launcher/drop_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/door32_sys.h"
#include "launcher/door_sys.h"
#include "launcher/dorinfo_def.h"
#include "launcher/drop_choice.h"
#include "launcher/messages.h"
#include "platform/base/directory_listing.h"
#include "platform/base/read_write_all.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

using host::RetryAfterSignal;
using host::RetryAtOnce;
using host::Sys;

// O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which happens before the
// file's type can be checked; O_NOCTTY keeps a terminal from becoming the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Absent bytes mean failure, explained in `problem`; an empty file is a success with an empty
// string.
struct FileRead {
  std::optional<std::string> bytes;
  std::string problem;
};

FileRead Failed(std::string problem) { return FileRead{std::nullopt, std::move(problem)}; }

// Opens `name` in the directory: a symbolic link only when its owner is trusted,
// checked on the link itself, and its target then opened without a further link.
int OpenEntry(int dirFd, const std::string& name, std::string& problem) {
  int fd = RetryAfterSignal(RetryAtOnce,
                            [&] { return Sys().OpenAt(dirFd, name.c_str(), kReadFlags | O_NOFOLLOW, 0); });
  // With O_NOFOLLOW, ELOOP is how a symbolic link shows itself; only then does the slower path
  // below run.
  if (fd >= 0 || errno != ELOOP) {
    if (fd < 0) problem = ErrorText(errno);
    return fd;
  }
  // O_PATH holds the link itself, so the owner check and the reading of its target concern the
  // same link even if the name is replaced meanwhile.
  const host::UniqueFd link(Sys().OpenAt(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
  struct stat linkInfo {}, dirInfo {};
  if (!link || Sys().FstatAt(link.Get(), "", &linkInfo, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0 ||
      Sys().Fstat(dirFd, &dirInfo) != 0) {
    problem = ErrorText(errno);
    return -1;
  }
  // Accepted owners are root, the effective user and the directory's owner. Run as uid 1000 in a
  // directory of uid 500, links of 0, 1000 and 500 are followed, one of 1001 is not.
  if (linkInfo.st_uid != 0 && linkInfo.st_uid != ::geteuid() && linkInfo.st_uid != dirInfo.st_uid) {
    problem = "a symbolic link owned by another user (uid " + std::to_string(linkInfo.st_uid) +
              "), not followed";
    return -1;
  }
  char target[4096];
  const ssize_t length = Sys().ReadLinkAt(link.Get(), "", target, sizeof target - 1);
  if (length <= 0) {
    problem = ErrorText(length < 0 ? errno : ENOENT);
    return -1;
  }
  target[length] = '\0';
  // A relative target is resolved from the directory holding the link, as the kernel would do; an
  // absolute one ignores dirFd.
  fd = RetryAfterSignal(RetryAtOnce,
                        [&] { return Sys().OpenAt(dirFd, target, kReadFlags | O_NOFOLLOW, 0); });
  if (fd < 0) problem = errno == ELOOP ? "a symbolic link to a symbolic link, not followed" : ErrorText(errno);
  return fd;
}

FileRead ReadEntry(const std::string& directory, const std::string& name) {
  const host::UniqueFd dir(RetryAfterSignal(RetryAtOnce, [&] {
    return Sys().OpenAt(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  }));
  if (!dir) return Failed(ErrorText(errno));
  std::string problem;
  const host::UniqueFd fd(OpenEntry(dir.Get(), name, problem));
  if (!fd) return Failed(problem);
  struct stat info {};
  // Asked of the open descriptor, not the name, so the file checked is the file read.
  if (Sys().Fstat(fd.Get(), &info) != 0) return Failed(ErrorText(errno));
  if (!S_ISREG(info.st_mode)) return Failed("not a regular file");
  // The one extra byte tells a file of exactly kMostDropBytes, which is accepted, from a longer
  // one, without reading the rest.
  host::ReadAllResult read = host::ReadAll(fd.Get(), kMostDropBytes + 1, RetryAtOnce);
  if (read.error != 0) return Failed(ErrorText(read.error));
  if (read.bytes.size() > kMostDropBytes)
    return Failed("larger than " + std::to_string(kMostDropBytes / 1024) + " KiB: not a drop file");
  return FileRead{std::move(read.bytes), {}};
}

DropParse Parse(DropFormat format, std::string_view bytes) {
  switch (format) {
    case DropFormat::kDorinfo:
      return ParseDorinfo(bytes);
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

// The last field separates the two: launch.cpp ends with 0 for a missing drop file and with
// kExitFailed for a refused one.
DropLoad Refused(std::string problem) { return DropLoad{std::nullopt, std::move(problem), false}; }
DropLoad Missing(std::string problem) { return DropLoad{std::nullopt, std::move(problem), true}; }

}  // namespace

DropLoad LoadDropFile(const std::string& drop, std::optional<long> node) {
  struct stat info {};
  if (Sys().FstatAt(AT_FDCWD, drop.c_str(), &info, 0) != 0)
    return Missing("no drop file: " + drop + ": " + ErrorText(errno));
  DropSource source;
  DropChoice choice;
  if (S_ISDIR(info.st_mode)) {
    source.dropDir = drop;
    const auto entries = host::ListDirectory(AT_FDCWD, drop.c_str(), RetryAtOnce);
    if (!entries) return Refused("cannot read the drop directory " + drop + ": " + ErrorText(errno));
    choice = ChooseDropEntry(*entries, node);
    if (choice.entry.empty()) {
      DropLoad none = Refused(choice.problem + " in " + drop);
      // Only `none` from the choice turns this refusal into a missing file.
      none.missing = choice.none;
      return none;
    }
  } else {
    const std::size_t slash = drop.rfind('/');
    // "/node1/door.sys" gives "/node1"; "/door.sys" has its slash at 0, where substr would give an
    // empty directory, hence "/".
    source.dropDir = slash == 0 ? "/" : drop.substr(0, slash);
    const auto entries = host::ListDirectory(AT_FDCWD, source.dropDir.c_str(), RetryAtOnce);
    // An unreadable directory is no failure here, unlike above: the name is already known, so the
    // choice gets an empty list.
    choice = ChooseNamedDropFile(drop.substr(slash + 1), entries.value_or(std::vector<std::string>()));
    if (choice.entry.empty()) return Refused(drop + ": " + choice.problem);
  }
  source.file = Join(source.dropDir, choice.entry);
  source.format = choice.format;
  source.asIs = choice.asIs;
  const FileRead read = ReadEntry(source.dropDir, choice.entry);
  if (!read.bytes) return Refused("cannot read the drop file " + source.file + ": " + read.problem);
  DropParse parse = Parse(source.format, *read.bytes);
  if (!parse.facts) {
    const std::string why = source.file + " line " + std::to_string(parse.line) + ": " + parse.problem;
    // lockstamp and lockbanr read their own file by their own rules.
    if (source.asIs) {
      // The load succeeds with `facts` empty, so callers must test them before use.
      source.unread = why;
      return DropLoad{std::move(source), {}, false};
    }
    return Refused("refused the drop file " + why);
  }
  source.facts = std::move(parse.facts);
  return DropLoad{std::move(source), {}, false};
}

}  // namespace nodeguard::launcher
