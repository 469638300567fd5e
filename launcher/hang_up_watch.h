#pragma once
// The caller's line watched for a hang-up while the door runs, without a byte
// read from it: the door reads the line, lockdoor only asks the host whether the
// caller is still there. A socket whose far side has closed (POLLRDHUP), a
// terminal that has hung up (POLLHUP: a pseudo-terminal whose other side has
// closed), and a line in error have lost their caller.

#include <poll.h>

namespace nodeguard::launcher {

class HangUpWatch {
 public:
  // Watches `fd`; -1: there is no line, and no hang-up ever comes.
  explicit HangUpWatch(int fd) : fd_(fd) {}

  bool Watching() const { return fd_ >= 0; }

  // The entry that wakes a wait when the caller hangs up; no input is asked for,
  // so bytes the caller sends never wake it.
  pollfd Entry() const { return pollfd{fd_, POLLRDHUP, 0}; }

  // True once the caller has gone; looks at the line now, without waiting.
  bool HungUp();

 private:
  int fd_;
  bool hungUp_ = false;
};

}  // namespace nodeguard::launcher
