/*
 * Finds the marker by listing the directory and comparing names without case, then reads it,
 * checks for it or removes it. TakeMarkerSnapshot settles on one entry and reports failures in its
 * result, while MarkerPresent and RemoveMarkers go through every spelling that matches. Nothing is
 * kept between calls, and an entry may vanish after the listing, so each step copes with a name
 * that is gone.
 */
#include "launcher/door_marker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "common/dos_names.h"
#include "common/marker_file.h"
#include "launcher/messages.h"
#include "platform/base/directory_listing.h"
#include "platform/base/read_write_all.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

using host::RetryAfterSignal;
using host::RetryAtOnce;
using host::Sys;

constexpr std::size_t kMostBytes = 64 * 1024;

// A listing that fails counts as an empty directory, so the marker then looks absent and nothing
// is removed.
std::vector<std::string> Entries(int dirFd) {
  return host::ListDirectory(dirFd, ".", RetryAtOnce).value_or(std::vector<std::string>());
}

std::vector<std::string> MarkerEntries(int dirFd) {
  std::vector<std::string> names;
  for (std::string& entry : Entries(dirFd)) {
    if (SameDosName(entry, kMarkerFileName)) names.push_back(std::move(entry));
  }
  return names;
}

MarkerSnapshot Refused(std::string name, std::string problem) {
  return MarkerSnapshot{MarkerState::kRefused, std::move(name), {}, std::move(problem)};
}

}  // namespace

MarkerSnapshot TakeMarkerSnapshot(int dirFd) {
  const auto name = ChooseDosEntry(kMarkerFileName, Entries(dirFd));
  if (!name) return {};
  const host::UniqueFd fd(RetryAfterSignal(RetryAtOnce, [&] {
    return Sys().OpenAt(dirFd, name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  }));
  if (!fd) {
    if (errno == ENOENT) return {};  // removed since the listing: the holder has left
    if (errno == ELOOP) return Refused(*name, *name + " is a symbolic link");
    return Refused(*name, *name + ": " + ErrorText(errno));
  }
  struct stat info {};
  // The type is checked on the open descriptor, not the name, so the bytes read later come from
  // the very file that was checked.
  if (Sys().Fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Refused(*name, *name + " is not a regular file");
  }
  host::ReadAllResult read = host::ReadAll(fd.Get(), kMostBytes, RetryAtOnce);
  if (read.error != 0) return Refused(*name, *name + ": " + ErrorText(read.error));
  return MarkerSnapshot{MarkerState::kRead, *name, std::move(read.bytes), {}};
}

bool MarkerPresent(int dirFd) {
  for (const std::string& name : MarkerEntries(dirFd)) {
    struct stat info {};
    // A symbolic link does not count, even one to a regular file; the search goes on to the next
    // spelling.
    if (Sys().FstatAt(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      return true;
    }
  }
  return false;
}

void RemoveMarkers(int dirFd) {
  for (const std::string& name : MarkerEntries(dirFd)) {
    // Unlinking a symbolic link removes the link, not its target. EISDIR is Linux's answer for a
    // directory, which stays without a message.
    if (Sys().UnlinkAt(dirFd, name.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) {
      Say("cannot remove " + name + ": " + ErrorText(errno));
    }
  }
}

}  // namespace nodeguard::launcher
