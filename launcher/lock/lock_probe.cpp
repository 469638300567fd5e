/*
 * Opens the lock file without creating it and asks whether a whole-file write lock would conflict;
 * a failed step leaves the answer at kUnknown with `problem` set.
 */
#include "launcher/lock/lock_probe.h"

#include <fcntl.h>
#include <sys/statfs.h>

#include <cerrno>

#include "launcher/base/messages.h"
#include "launcher/base/mount_facts.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

using host::RetryAtOnce;
using host::Sys;

}  // namespace

LockProbe ProbeLock(int dirFd, const char* name) {
  LockProbe probe;
  // Set before anything can fail, so it holds for kUnknown too.
  probe.networked = OnNfs(dirFd);
  const host::UniqueFd fd(host::RetryAfterSignal(RetryAtOnce, [&] {
    // O_NONBLOCK keeps a FIFO under this name from stalling the open.
    return Sys().OpenAt(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  }));
  if (!fd) {
    probe.problem = std::string("cannot open ") + name + ": " + ErrorText(errno);
    return probe;
  }
  struct flock question {};
  // A write lock conflicts with shared and exclusive locks alike; length 0 reaches to the end of
  // the file, however long.
  question.l_type = F_WRLCK;
  question.l_whence = SEEK_SET;
  question.l_start = 0;
  question.l_len = 0;
  if (host::RetryAfterSignal(RetryAtOnce,
                             [&] { return Sys().FcntlLock(fd.Get(), F_GETLK, &question); }) != 0) {
    probe.problem = std::string("cannot ask about the lock on ") + name + ": " + ErrorText(errno);
    return probe;
  }
  if (question.l_type == F_UNLCK) {
    probe.answer = LockProbe::Answer::kFree;
  } else {
    probe.answer = LockProbe::Answer::kHeld;
    // A holder without a usable process number, such as -1, is reported as 0.
    probe.pid = question.l_pid > 0 ? question.l_pid : 0;
  }
  return probe;
}

}  // namespace nodeguard::launcher
