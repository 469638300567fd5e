#pragma once
// What lockdoor --status finds out about a door's directory. The holder is the
// process the kernel names for the lock (/proc/locks); where this host's kernel
// names none, the file system is asked (F_GETLK), which on NFS sees a holder on
// another host. Asking never takes the lock, so a node never loses the door to the
// question. The holder's record in the lock file and the marker tell the rest.

#include <sys/types.h>

#include <optional>
#include <string>

#include "common/marker_file.h"
#include "launcher/lock/lock_record.h"

namespace nodeguard::launcher {

struct HolderProcess {
  pid_t pid = 0;
  std::string command;  // its name (/proc/PID/comm), empty when unknown
  std::string user;     // the user it runs as, empty when unknown
  bool elsewhere = false;  // the file system's lock, held from another host
};

struct StatusFacts {
  std::string doorDir;
  std::string problem;  // why the state cannot be told; nothing else counts then
  bool lockFileExists = false;
  std::optional<HolderProcess> holder;  // the lock's holder, when it is held
  std::optional<LockRecord> record;     // what the lock file holds
  std::string recordProblem;            // why the record cannot be read
  std::optional<MarkerInfo> marker;     // NODELOCK.DAT, code page 437 as it is
  std::string markerProblem;
};

// Looks at the door's directory: the lock, its holder, its record and the marker.
StatusFacts GatherStatusFacts(const std::string& doorDir);

}  // namespace nodeguard::launcher
