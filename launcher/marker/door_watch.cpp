/*
 * Tells a waiting node when something in the current directory calls for another look. The
 * constructor sets up the watch, Entry lets a poll wait on it, and Take drains the queued events
 * and judges them through Concerns. Without a working watch Entry carries -1, which poll ignores,
 * and Take returns false.
 */
#include "launcher/marker/door_watch.h"

#include <sys/inotify.h>

#include <cstring>

#include "common/dos_names.h"
#include "common/marker_file.h"
#include "launcher/lock/door_lock.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

constexpr std::uint32_t kEvents =
    IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM;

// The lock file's record written or emptied (IN_MODIFY) leaves the lock where it is.
bool Concerns(std::string_view name, std::uint32_t mask) {
  // IN_MODIFY alone masks to 0 and is ignored; IN_CLOSE_WRITE or IN_DELETE leaves a bit set and
  // counts.
  if (name == kLockName) return (mask & ~std::uint32_t{IN_MODIFY}) != 0;
  return SameDosName(name, kMarkerFileName);
}

}  // namespace

DoorWatch::DoorWatch() : fd_(host::Sys().InotifyInit1(IN_NONBLOCK | IN_CLOEXEC)) {
  // When the watch cannot be added the descriptor goes too, so Active means that events can
  // arrive.
  if (fd_ && host::Sys().InotifyAddWatch(fd_.Get(), ".", kEvents | IN_ONLYDIR) < 0) fd_.Reset();
}

bool DoorWatch::Take(const std::function<void(std::string_view name)>& made) {
  if (!fd_) return false;
  bool concerned = false;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = host::Sys().Read(fd_.Get(), buffer, sizeof buffer);
    // The descriptor does not block, so a drained queue makes read fail and ends the loop.
    if (n <= 0) return concerned;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      // The length counts padding zeros: NODELOCK.DAT has 12 bytes but arrives with len 16. The
      // view stops at the first zero, while the step to the next event is 16 + 16 = 32 bytes.
      const std::string_view entry(name, event.len ? ::strnlen(name, event.len) : 0);
      // Lost events may have been about the marker, so an overflow counts as a reason to look.
      if (event.mask & IN_Q_OVERFLOW) concerned = true;
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) made(entry);
      if (Concerns(entry, event.mask)) concerned = true;
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

}  // namespace nodeguard::launcher
