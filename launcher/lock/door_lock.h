#pragma once
// The door's lock: flock(2) on .nodeguard.lock in the door's directory. Taking it is
// the one atomic step that decides which node gets the door.
//
// The file is created mode 0660, so that every node of the BBS's group can take the
// lock and no other local user can open it (a user who can open it can hold the
// door for ever). It is never opened through a symbolic link, and a path that is
// not a regular file is refused without waiting on it. Where it exists but is not
// writable for this user it is opened read-only: the lock works the same, only the
// holder's record cannot be written. The descriptor is close-on-exec, so no program
// lockdoor starts ever holds the lock.

#include <optional>
#include <string>
#include <string_view>

#include "launcher/lock/lock_record.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {

inline constexpr std::string_view kLockName = ".nodeguard.lock";
inline constexpr unsigned kLockMode = 0660;
// A record is a few lines; anything longer is not one lockdoor wrote.
inline constexpr std::size_t kMostRecordBytes = 64 * 1024;

// The record in the lock file as it is now, read through a descriptor of it.
struct RecordLook {
  int error = 0;                     // 0, or the errno of the look that failed
  bool answered = false;             // the file's attributes came (on NFS: the server answered)
  std::optional<LockRecord> record;  // nothing when the file names no process
};

// Reads the record through `fd`. An NFS client keeps what it has read of a file
// until the file's attributes, which it asks the server for only now and then,
// show a change; they are asked for first (statx with AT_STATX_FORCE_SYNC, which
// on NFS is a request to the server), so that a record another host wrote since
// is read and not the client's copy of the one before.
RecordLook LookAtRecord(int fd);

// The same through a descriptor of its own, opened anew on the file that `fd` has
// open: on NFS a new open of the file, whatever the client thinks of `fd`'s.
RecordLook LookAtRecordAfresh(int fd);

class DoorLock {
 public:
  // Opens (or creates) the lock file in directory `dirFd`; nothing, with the reason
  // in `problem`, when it cannot be used. Notes for the sysop go to standard error.
  [[nodiscard]] static std::optional<DoorLock> Open(int dirFd, std::string& problem);

  // Takes the lock if no one holds it; never waits. False when it is held, or
  // cannot be taken (`problem` then says why).
  [[nodiscard]] bool TryTake(std::string& problem);

  bool Writable() const { return writable_; }

  // The open lock file, for a watch over the lock; lockdoor keeps owning it.
  int Descriptor() const { return fd_.Get(); }

  // The holder's record, replacing whatever the file held; 0, or the errno of the
  // failure when it cannot be written. Where the file is on NFS (or its file system
  // cannot be told) it is on the server before this returns (fdatasync), for
  // lockdoor --status and the waiting nodes of other hosts, which read it from
  // there. On a local file system every reader is on this host and reads the
  // kernel's copy, so it is not synced: after a crash of the host no lock is held
  // and no door runs, whatever the record on the disk says.
  [[nodiscard]] int WriteRecord(const LockRecord& record);

  // The record as the file holds it now (LookAtRecord).
  RecordLook LookAtRecord() const { return launcher::LookAtRecord(fd_.Get()); }

  // Empties the file before the lock is given back.
  void ClearRecord();

  // Gives the lock back: closing the descriptor releases it.
  void Release() { fd_.Reset(); }

 private:
  DoorLock(host::UniqueFd fd, bool writable, bool syncs)
      : fd_(std::move(fd)), writable_(writable), syncs_(syncs) {}

  host::UniqueFd fd_;
  bool writable_ = false;
  bool syncs_ = true;  // the record is synced: on NFS, or its file system untold
};

}  // namespace nodeguard::launcher
