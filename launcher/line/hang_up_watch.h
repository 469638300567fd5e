#pragma once
// The caller's line watched for a hang-up while the door runs, without a byte
// read from it: the door reads the line, lockdoor only asks the host whether the
// caller is still there. A socket whose far side has closed (POLLRDHUP), a
// terminal that has hung up (POLLHUP: a pseudo-terminal whose other side has
// closed, a serial line the kernel hung up), a line in error, and a serial line
// whose DCD has dropped have lost their caller.
//
// The line is the one lockdoor chose (launcher/line/caller_line.h): standard input
// for stdio, the descriptor of fd:N, or the device of a path, which lockdoor
// opens for the watch alone: never as its controlling terminal, without waiting
// for carrier, its settings never changed while it is watched. Where the device
// has modem lines (a serial port), its HUPCL is cleared before the watch's close,
// which may be the line's last, so that lockdoor never lowers DTR and hangs up a
// caller the BBS takes back, as lockbanr gives its line back.

#include <poll.h>

#include <string>

#include "launcher/base/end_cause.h"
#include "launcher/line/caller_line.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {

class HangUpWatch : public EndWatch {
 public:
  // No line: no hang-up ever comes.
  HangUpWatch() = default;
  // Watches `fd`, which stays the owner's; -1 for no line.
  explicit HangUpWatch(int fd) : fd_(fd) {}

  // The watch over `line`: its descriptor when that is a socket or a terminal, a
  // device opened for it. Nothing, with the reason in `problem`, when the
  // device cannot be opened; a device that has hung up is watched as hung up.
  static std::optional<HangUpWatch> For(const CallerLine& line, std::string& problem);

  HangUpWatch(HangUpWatch&&) noexcept = default;
  HangUpWatch& operator=(HangUpWatch&&) noexcept;
  ~HangUpWatch() override;

  bool Watching() const { return fd_ >= 0 || hungUp_; }

  // The entry that wakes a wait when the caller hangs up; no input is asked for,
  // so bytes the caller sends never wake it.
  pollfd Entry() const override { return pollfd{fd_, POLLRDHUP, 0}; }

  // How long a wait may sleep before the line must be looked at again: DCD's
  // period for a serial line, -1 (no limit) for any other.
  int LookAgainMs() const override;

  // True once the caller has gone; looks at the line now, without waiting.
  bool HungUp();

  // A hang-up, once the caller has gone.
  std::optional<EndCause> Cause() override;

 private:
  void CloseOwned();

  int fd_ = -1;
  host::UniqueFd owned_;     // a device opened for the watch
  bool modemLines_ = false;  // DCD is looked at too
  bool hungUp_ = false;
};

}  // namespace nodeguard::launcher
