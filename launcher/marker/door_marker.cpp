/*
 * Finds and reads the door's marker for waiting nodes, and makes, tests and removes it for the
 * holder. MarkerLookup::Snapshot tries the name as spelled first and turns to the cached list of
 * other spellings only when that is missing; Appeared keeps the list current between looks. The
 * holder's side works in the current directory and in a fixed order: PrepareMarker leaves an empty
 * file, MarkerWritten tells whether it has been filled, and RemoveMarker takes it away.
 */
#include "launcher/marker/door_marker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/dos_names.h"
#include "common/marker_file.h"
#include "launcher/base/messages.h"
#include "platform/base/directory_listing.h"
#include "platform/base/input_file.h"
#include "platform/base/path_walk.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

using host::RetryAtOnce;
using host::Sys;

const std::string kName(kMarkerFileName);

MarkerSnapshot Refused(std::string name, std::string problem) {
  return MarkerSnapshot{MarkerState::kRefused, std::move(name), {}, std::move(problem)};
}

// Looks at the entry itself, so a link that leads nowhere counts as present and the read then
// decides about it.
bool Exists(int directoryFd, const std::string& name) {
  struct stat info {};
  return Sys().FstatAt(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

// An optional without a value means the directory was not read yet; an empty list means it was
// read and held no other spelling, so it is not read again.
const std::vector<std::string>& MarkerLookup::OtherSpellings(int directoryFd) {
  if (!otherSpellings_) {
    std::vector<std::string> names;
    host::VisitDirectory(directoryFd, ".", RetryAtOnce, [&names](const char* entry) {
      if (SameDosName(entry, kName) && entry != kName) names.emplace_back(entry);
    });
    std::sort(names.begin(), names.end());
    otherSpellings_ = std::move(names);
  }
  return *otherSpellings_;
}

// Before the first reading there is nothing to add to, as that reading meets the entry itself.
// Afterwards inserting at lower_bound keeps the list sorted and free of duplicates, and Snapshot
// relies on that order when it takes the front.
void MarkerLookup::Appeared(std::string_view name) {
  if (!otherSpellings_ || name == kName || !SameDosName(name, kName)) return;
  auto& names = *otherSpellings_;
  const auto at = std::lower_bound(names.begin(), names.end(), name);
  if (at == names.end() || *at != name) names.insert(at, std::string(name));
}

MarkerSnapshot MarkerLookup::Snapshot(Spellings spellings) {
  // Goes round again only when another spelling vanished between the look and the read. Each such
  // pass drops one name, so the loop ends. With NodeLock.dat and nodelock.dat listed, the first is
  // tried, as 'N' sorts before 'n', and the second only if the first is gone.
  for (;;) {
    host::WalkedPath walked =
        host::WalkToDirectory(directory_, host::PathSyntax::kHost, RetryAtOnce);
    if (walked.error != 0) return Refused(kName, directory_ + ": " + walked.why);
    std::string name = kName;
    if (!Exists(walked.directory.Get(), name)) {
      if (spellings == Spellings::kAsSpelled) return {};
      const auto& others = OtherSpellings(walked.directory.Get());
      if (others.empty()) return {};
      name = others.front();
    }
    host::TakeEntry(walked, name);
    const host::InputFile read = host::ReadLastComponent(walked, kMostMarkerBytes);
    if (read.error == 0) return MarkerSnapshot{MarkerState::kRead, name, read.bytes, {}};
    if (walked.hostError != ENOENT) return Refused(name, name + ": " + walked.why);
    // Removed since it was seen: the holder has left, or the next spelling counts.
    if (name == kName) return {};
    // The list surely exists here: a name other than kName can only have come from OtherSpellings.
    auto& names = *otherSpellings_;
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
  }
}

void PrepareMarker() {
  // Whatever the name held goes (a link is removed, not what it names); a
  // directory stays, and lockstamp's own open of the marker says what it is.
  if (Sys().UnlinkAt(AT_FDCWD, kName.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR)
    Say("cannot remove " + kName + ": " + ErrorText(errno));
  // The descriptor closes on return and leaves an empty file, which is why MarkerWritten can take
  // a size above 0 as a sign of writing.
  host::WalkedPath walked = host::WalkToLastComponent(kName, host::PathSyntax::kHost, RetryAtOnce);
  host::UniqueFd made;
  host::OpenLastComponent(walked, host::OpenPurpose::kCreate, made);
}

bool MarkerWritten() {
  host::WalkedPath walked = host::WalkToLastComponent(kName, host::PathSyntax::kHost, RetryAtOnce);
  host::UniqueFd file;
  struct stat info {};
  return host::OpenLastComponent(walked, host::OpenPurpose::kRead, file) == 0 &&
         Sys().Fstat(file.Get(), &info) == 0 && info.st_size > 0;
}

// A marker that is already gone needs no message, and a directory under the name stays without
// one.
void RemoveMarker() {
  if (Sys().UnlinkAt(AT_FDCWD, kName.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR)
    Say("cannot remove " + kName + ": " + ErrorText(errno));
}

}  // namespace nodeguard::launcher
