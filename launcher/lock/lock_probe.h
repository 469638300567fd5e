#pragma once
// Whether any process on any host holds the door's lock, asked of the file system
// without taking it: F_GETLK on the lock file. On NFS the server emulates flock(2)
// locks with its byte-range locks, so the question (a LOCKT request) reaches the
// server's lock manager and sees a holder on another host. On a local file system a
// flock(2) lock is not a byte-range lock, and /proc/locks is the answer there.

#include <sys/types.h>

#include <string>

namespace nodeguard::launcher {

struct LockProbe {
  enum class Answer { kFree, kHeld, kUnknown } answer = Answer::kUnknown;
  pid_t pid = 0;             // the holder's process when the system names it, else 0
  bool networked = false;    // the directory is on NFS: the lock is the server's
  std::string problem;       // for kUnknown: why, in words
};

// Asks about the lock file `name` in directory `dirFd` (AT_FDCWD is not allowed).
LockProbe ProbeLock(int dirFd, const char* name);

}  // namespace nodeguard::launcher
