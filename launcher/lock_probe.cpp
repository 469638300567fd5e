/*
 * Asks the kernel, without taking a lock, whether a write lock on a file in dirFd would meet
 * another process's lock, and whose. A failure to open or to ask goes into problem, and answer is
 * then left as constructed.
 */
#include "launcher/lock_probe.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/messages.h"

namespace nodeguard::launcher {
namespace {

constexpr long kNfsMagic = 0x6969;

}  // namespace

LockProbe ProbeLock(int dirFd, const char* name) {
  LockProbe probe;
  struct statfs where {};
  probe.networked = ::fstatfs(dirFd, &where) == 0 && where.f_type == kNfsMagic;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_NOFOLLOW makes a symbolic
  // link an error.
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    probe.problem = std::string("cannot open ") + name + ": " + ErrorText(errno);
    return probe;
  }
  // A write lock conflicts with read and write locks alike, and length 0 reaches to the end of the
  // file however far it grows.
  struct flock question {};
  question.l_type = F_WRLCK;
  question.l_whence = SEEK_SET;
  question.l_start = 0;
  question.l_len = 0;
  int result;
  while ((result = ::fcntl(fd, F_GETLK, &question)) != 0 && errno == EINTR) {
  }
  // Kept before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (result != 0) {
    probe.problem = std::string("cannot ask about the lock on ") + name + ": " + ErrorText(error);
    return probe;
  }
  if (question.l_type == F_UNLCK) {
    probe.answer = LockProbe::Answer::kFree;
  } else {
    probe.answer = LockProbe::Answer::kHeld;
    // An open file description lock is reported with pid -1, which becomes 0 here.
    probe.pid = question.l_pid > 0 ? question.l_pid : 0;
  }
  return probe;
}

}  // namespace nodeguard::launcher
