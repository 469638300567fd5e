/*
 * Opens the lock file in the door's directory, takes an exclusive flock on it without waiting, and
 * keeps the holder's record as the file's contents. Open settles that the file is a regular one
 * and sees to its mode before a DoorLock exists; the other methods work on that one descriptor.
 * The lock lives with the descriptor, so Release gives it up by closing. WriteRecord and
 * ClearRecord do not check for the lock: the caller must hold it first.
 */
#include "launcher/door_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "launcher/messages.h"

namespace nodeguard::launcher {
namespace {

// O_NONBLOCK keeps a read-only open from hanging on a FIFO of this name; O_CLOEXEC keeps the
// descriptor, and the lock with it, out of programs lockdoor runs.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
const std::string kName(kLockName);

std::string OpenProblem(int error) {
  if (error == ELOOP) return kName + " is a symbolic link; refused";
  // Opening a directory for writing gives EISDIR; Open passes the same code for a FIFO or device
  // that did open.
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
  if (info.st_uid == ::geteuid() && ::fchmod(fd, kLockMode) == 0) {
    Say("made " + kName + " mode 0660 (it was " + ModeText(info.st_mode) +
        "): other users could open it and hold the door");
    return;
  }
  Say(kName + " has mode " + ModeText(info.st_mode) +
      ": other users can open it and hold the door; its owner should make it mode 0660");
}

struct Opened {
  int fd = -1;
  bool writable = false;
  bool created = false;
  int error = 0;
};

// One try at opening; error EEXIST means another node created the file meanwhile.
Opened OpenOnce(int dirFd) {
  Opened opened{::openat(dirFd, kName.c_str(), O_RDWR | kOpenFlags), true, false, 0};
  if (opened.fd >= 0) return opened;
  if (errno == ENOENT) {
    opened.fd = ::openat(dirFd, kName.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, kLockMode);
    opened.created = opened.fd >= 0;
    opened.error = opened.fd >= 0 ? 0 : errno;
    return opened;
  }
  if (errno != EACCES && errno != EROFS) {
    opened.error = errno;
    return opened;
  }
  // Read access is enough for flock on a local file system, so such a node can still take the
  // lock, only without writing a record.
  opened.fd = ::openat(dirFd, kName.c_str(), O_RDONLY | kOpenFlags);
  opened.writable = false;
  opened.error = opened.fd >= 0 ? 0 : errno;
  return opened;
}

}  // namespace

std::optional<DoorLock> DoorLock::Open(int dirFd, std::string& problem) {
  Opened opened;
  for (int attempt = 0; attempt < 3; ++attempt) {
    opened = OpenOnce(dirFd);
    if (opened.error != EEXIST) break;
  }
  if (opened.fd < 0) {
    problem = OpenProblem(opened.error);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(opened.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(opened.fd);
    problem = OpenProblem(EISDIR);
    return std::nullopt;
  }
  // The umask may have narrowed the mode the file was created with.
  if (opened.created) {
    ::fchmod(opened.fd, kLockMode);
  } else {
    KeepOthersOut(opened.fd, info);
  }
  return DoorLock(opened.fd, opened.writable);
}

DoorLock::DoorLock(DoorLock&& other) noexcept : fd_(other.fd_), writable_(other.writable_) {
  // Otherwise the moved-from object's destructor would close the descriptor and drop the lock.
  other.fd_ = -1;
}

DoorLock::~DoorLock() { Release(); }

bool DoorLock::TryTake(std::string& problem) {
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A lock held elsewhere leaves `problem` untouched, which is how the caller tells a busy door
    // from a failure.
    if (errno != EWOULDBLOCK) problem = "cannot lock " + kName + ": " + ErrorText(errno);
    return false;
  }
}

bool DoorLock::WriteRecord(const LockRecord& record) {
  if (!writable_ || ::ftruncate(fd_, 0) != 0) return false;
  const std::string text = FormatLockRecord(record);
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may be partial: with 60 of 100 bytes taken, the next call sends 40 at offset 60.
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done,
                               static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ::fdatasync(fd_) == 0;
}

void DoorLock::ClearRecord() {
  if (writable_ && ::ftruncate(fd_, 0) != 0) {
    Say("cannot empty the record in " + kName + ": " + ErrorText(errno));
  }
}

void DoorLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace nodeguard::launcher
