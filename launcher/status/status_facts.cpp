/*
 * Gathers what can be told of a door without taking its lock. The directory is opened first, then
 * the lock file is examined, and the marker is read last. All steps fill one StatusFacts: a set
 * `problem` ends the gathering, while trouble with the record or the marker has a field of its own
 * and leaves the other findings standing.
 */
#include "launcher/status/status_facts.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <vector>

#include "launcher/base/messages.h"
#include "launcher/base/proc_file.h"
#include "launcher/lock/door_lock.h"
#include "launcher/lock/lock_probe.h"
#include "launcher/lock/proc_locks.h"
#include "launcher/marker/door_marker.h"
#include "platform/base/input_file.h"
#include "platform/base/path_walk.h"
#include "platform/base/read_write_all.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

using host::RetryAtOnce;
using host::Sys;

constexpr std::size_t kMostRecordBytes = 64 * 1024;
// A process's name: at most 16 bytes and a line end.
constexpr std::size_t kMostCommBytes = 64;

// Each lookup may fail by itself, for instance when the process ends in between; its field then
// stays empty. Pid 0 names no process, so /proc is not asked about it.
HolderProcess DescribeProcess(pid_t pid) {
  HolderProcess holder{pid, {}, {}};
  if (pid == 0) return holder;
  const std::string proc = "/proc/" + std::to_string(pid);
  if (auto comm = ReadProcFile((proc + "/comm").c_str(), kMostCommBytes)) {
    if (comm->ends_with('\n')) comm->pop_back();
    holder.command = *comm;
  }
  struct stat info {};
  if (Sys().FstatAt(AT_FDCWD, proc.c_str(), &info, 0) == 0) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
      holder.user = found->pw_name;
    } else {
      // A user without an account entry, or with one too long for the buffer, is given by number:
      // uid 1005 becomes "1005".
      holder.user = std::to_string(info.st_uid);
    }
  }
  return holder;
}

// What the lock file says: whether it exists, who holds it, its record.
void LookAtLock(host::WalkedPath& door, StatusFacts& facts) {
  const int dirFd = door.directory.Get();
  const std::string name(kLockName);
  struct stat info {};
  if (Sys().FstatAt(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // A lock file that is not there is no problem: the facts then say that it does not exist and
    // name no holder, and the marker is still looked at.
    if (errno != ENOENT) facts.problem = name + ": " + ErrorText(errno);
    return;
  }
  if (S_ISLNK(info.st_mode)) {
    facts.problem = name + " is a symbolic link";
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    facts.problem = name + " is not a regular file";
    return;
  }
  facts.lockFileExists = true;
  const auto locks = ReadProcLocks();
  if (!locks) {
    facts.problem = "cannot read /proc/locks: " + ErrorText(errno);
    return;
  }
  // /proc/locks names a locked file by device and inode, not by path, so these numbers come from
  // the file just examined.
  const LockedFile file{::major(info.st_dev), ::minor(info.st_dev),
                        static_cast<unsigned long long>(info.st_ino)};
  if (const auto holder = FindFlockHolder(*locks, file)) {
    facts.holder = DescribeProcess(holder->pid);
  } else {
    // On NFS only the server can tell of a holder on another host; on a local file
    // system a byte-range lock is no door's lock.
    const LockProbe probe = ProbeLock(dirFd, name.c_str());
    if (probe.networked && probe.answer == LockProbe::Answer::kHeld) {
      facts.holder = HolderProcess{};
      // The pid stays 0 here, so this flag alone tells a holder on another host from a local one
      // whose pid is 0.
      facts.holder->elsewhere = true;
    } else if (probe.networked && probe.answer == LockProbe::Answer::kUnknown) {
      facts.problem = probe.problem;
      return;
    }
  }
  // The record is read whether or not a holder was found, so a record alone does not show that the
  // door is in use.
  host::TakeEntry(door, name);
  const host::InputFile record = host::ReadLastComponent(door, kMostRecordBytes);
  if (record.error == 0) {
    facts.record = ParseLockRecord(record.bytes);
  } else {
    facts.recordProblem = "not readable here: " + door.why;
  }
}

void LookAtMarker(const std::string& doorDir, StatusFacts& facts) {
  const MarkerSnapshot marker = MarkerLookup(doorDir).Snapshot();
  if (marker.state == MarkerState::kRead) {
    facts.marker = ReadMarkerText(marker.bytes).info;
  } else if (marker.state == MarkerState::kRefused) {
    // In any other state both marker fields stay empty, which readers of the facts take as no
    // marker.
    facts.markerProblem = marker.problem;
  }
}

}  // namespace

StatusFacts GatherStatusFacts(const std::string& doorDir) {
  StatusFacts facts;
  facts.doorDir = doorDir;
  host::WalkedPath door = host::WalkToDirectory(doorDir, host::PathSyntax::kHost, RetryAtOnce);
  if (door.error != 0) {
    facts.problem = door.why;
    return facts;
  }
  LookAtLock(door, facts);
  if (facts.problem.empty()) LookAtMarker(doorDir, facts);
  return facts;
}

}  // namespace nodeguard::launcher
