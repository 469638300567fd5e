#pragma once
// Whom a lock record names, as this host can tell. A record names its holder's
// process and host; a process number means something only on its own host, and two
// hosts that share the door's directory under one host name are one NFS client to
// the server: when the second one mounts, the server drops the first one's locks
// without a word to it. So a record that names this host but a process this host
// does not run is news the sysop must hear of.

#include <sys/types.h>

#include <optional>
#include <string>

#include "launcher/lock/lock_record.h"

namespace nodeguard::launcher {

enum class RecordHolder {
  kThisRun,        // the record this run wrote
  kOtherRunHere,   // another lockdoor of this host
  kNotHere,        // this host's name, and a process this host does not run as lockdoor
  kOtherHost,      // another host's name
};

// Whose the record is; `ours` is the record this run wrote, where it wrote one.
RecordHolder WhoseRecord(const LockRecord& record, const LockRecord* ours,
                         const std::string& hostName);

// True when two records name the same holder's run.
bool SameRun(const LockRecord& one, const LockRecord& other);

// True when `pid` is a lockdoor process of this host (the same program as this one).
bool RunsHereAsLockdoor(pid_t pid);

// The likely cause of a holder's record that names this host but a process it does
// not run as lockdoor, in the sysop's words.
std::string SameNameCause(const std::string& hostName);

}  // namespace nodeguard::launcher
