/*
 * Tells whose run a lock record names by comparing its fields, and then the executables /proc
 * shows for processes of this host.
 */
#include "launcher/lock/record_holder.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

std::optional<std::string> ExecutableOf(const std::string& process) {
  char path[PATH_MAX];
  const std::string link = "/proc/" + process + "/exe";
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t length = host::Sys().ReadLinkAt(AT_FDCWD, link.c_str(), path, sizeof path - 1);
  if (length <= 0) return std::nullopt;
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace

// A process number can be used again, so host, start and drop directory must match too.
bool SameRun(const LockRecord& one, const LockRecord& other) {
  return one.pid == other.pid && one.host == other.host && one.started == other.started &&
         one.dropDir == other.dropDir;
}

// Both links must be readable: a process that has ended, or whose link this user may not read,
// gives false.
bool RunsHereAsLockdoor(pid_t pid) {
  if (pid <= 0) return false;
  const auto own = ExecutableOf("self");
  const auto theirs = ExecutableOf(std::to_string(pid));
  return own && theirs && *own == *theirs;
}

RecordHolder WhoseRecord(const LockRecord& record, const LockRecord* ours,
                         const std::string& hostName) {
  // This run's record is settled first: the pid test further down leaves out this process, so the
  // record would otherwise come out as kNotHere. An earlier run's record that happens to carry
  // this pid does end there.
  if (ours && SameRun(record, *ours)) return RecordHolder::kThisRun;
  if (record.host != hostName) return RecordHolder::kOtherHost;
  if (record.pid != ::getpid() && RunsHereAsLockdoor(record.pid)) return RecordHolder::kOtherRunHere;
  return RecordHolder::kNotHere;
}

std::string SameNameCause(const std::string& hostName) {
  return "another host mounts the share with this host's name, " + hostName;
}

}  // namespace nodeguard::launcher
