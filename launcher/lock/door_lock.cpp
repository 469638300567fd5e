#include "launcher/lock/door_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "launcher/base/messages.h"
#include "launcher/base/mount_facts.h"
#include "platform/base/read_write_all.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

using host::RetryAfterSignal;
using host::RetryAtOnce;
using host::Sys;
using host::UniqueFd;

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
const std::string kName(kLockName);

std::string OpenProblem(int error) {
  if (error == ELOOP) return kName + " is a symbolic link; refused";
  if (error == EISDIR) return kName + " is not a regular file; refused";
  return "cannot open " + kName + ": " + ErrorText(error);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A lock file that other users can open lets any of them hold the door for ever.
void KeepOthersOut(int fd, const struct stat& info) {
  if ((info.st_mode & 0007) == 0) return;
  if (info.st_uid == ::geteuid() && Sys().Fchmod(fd, kLockMode) == 0) {
    Say("made " + kName + " mode 0660 (it was " + ModeText(info.st_mode) +
        "): other users could open it and hold the door");
    return;
  }
  Say(kName + " has mode " + ModeText(info.st_mode) +
      ": other users can open it and hold the door; its owner should make it mode 0660");
}

struct Opened {
  UniqueFd fd;
  bool writable = false;
  bool created = false;
  int error = 0;
};

int OpenLockFile(int dirFd, int flags, mode_t mode) {
  return RetryAfterSignal(RetryAtOnce,
                          [&] { return Sys().OpenAt(dirFd, kName.c_str(), flags, mode); });
}

// One try at opening; error EEXIST means another node created the file meanwhile.
Opened OpenOnce(int dirFd) {
  Opened opened{UniqueFd(OpenLockFile(dirFd, O_RDWR | kOpenFlags, 0)), true, false, 0};
  if (opened.fd) return opened;
  if (errno == ENOENT) {
    opened.fd.Reset(OpenLockFile(dirFd, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, kLockMode));
    opened.created = static_cast<bool>(opened.fd);
    opened.error = opened.fd ? 0 : errno;
    return opened;
  }
  if (errno != EACCES && errno != EROFS) {
    opened.error = errno;
    return opened;
  }
  opened.fd.Reset(OpenLockFile(dirFd, O_RDONLY | kOpenFlags, 0));
  opened.writable = false;
  opened.error = opened.fd ? 0 : errno;
  return opened;
}

}  // namespace

std::optional<DoorLock> DoorLock::Open(int dirFd, std::string& problem) {
  Opened opened;
  for (int attempt = 0; attempt < 3; ++attempt) {
    opened = OpenOnce(dirFd);
    if (opened.error != EEXIST) break;
  }
  if (!opened.fd) {
    problem = OpenProblem(opened.error);
    return std::nullopt;
  }
  struct stat info {};
  if (Sys().Fstat(opened.fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = OpenProblem(EISDIR);
    return std::nullopt;
  }
  // The umask may have narrowed the mode the file was created with.
  if (opened.created) {
    Sys().Fchmod(opened.fd.Get(), kLockMode);
  } else {
    KeepOthersOut(opened.fd.Get(), info);
  }
  // A record on NFS is read by other hosts from the server, so it must be there
  // before it counts.
  const bool syncs = MayBeOnNfs(opened.fd.Get());
  return DoorLock(std::move(opened.fd), opened.writable, syncs);
}

bool DoorLock::TryTake(std::string& problem) {
  if (RetryAfterSignal(RetryAtOnce, [&] { return Sys().Flock(fd_.Get(), LOCK_EX | LOCK_NB); }) == 0)
    return true;
  if (errno != EWOULDBLOCK) problem = "cannot lock " + kName + ": " + ErrorText(errno);
  return false;
}

int DoorLock::WriteRecord(const LockRecord& record) {
  if (!writable_) return EBADF;
  // Written over the one before and then cut to its length, never emptied first:
  // the holder's watch, reading it meanwhile, finds its own run's lines at the top
  // when the record is rewritten with more.
  const std::string text = FormatLockRecord(record);
  if (Sys().Lseek(fd_.Get(), 0, SEEK_SET) != 0) return errno;
  if (const int error = host::WriteAll(fd_.Get(), text, RetryAtOnce).Errno()) return error;
  if (Sys().Ftruncate(fd_.Get(), static_cast<off_t>(text.size())) != 0) return errno;
  if (!syncs_) return 0;
  return Sys().Fdatasync(fd_.Get()) == 0 ? 0 : errno;
}

RecordLook LookAtRecord(int fd) {
  RecordLook look;
  struct statx info {};
  if (Sys().Statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME, &info) !=
      0) {
    look.error = errno;
    return look;
  }
  look.answered = true;
  std::string text(kMostRecordBytes, '\0');
  const ssize_t got = RetryAfterSignal(
      RetryAtOnce, [&] { return Sys().Pread(fd, text.data(), text.size(), 0); });
  if (got < 0) {
    look.error = errno;
    return look;
  }
  text.resize(static_cast<std::size_t>(got));
  look.record = ParseLockRecord(text);
  return look;
}

RecordLook LookAtRecordAfresh(int fd) {
  // The descriptor's own file, opened again through /proc: no name is looked up, so
  // nothing put in the lock file's place since is opened.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const UniqueFd again(RetryAfterSignal(RetryAtOnce, [&] {
    return Sys().OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  }));
  if (!again) return RecordLook{errno, false, std::nullopt};
  return LookAtRecord(again.Get());
}

void DoorLock::ClearRecord() {
  if (writable_ && Sys().Ftruncate(fd_.Get(), 0) != 0) {
    Say("cannot empty the record in " + kName + ": " + ErrorText(errno));
  }
}

}  // namespace nodeguard::launcher
