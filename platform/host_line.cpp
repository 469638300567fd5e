#include "platform/host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/line_io.h"
#include "platform/signals.h"

namespace nodeguard::host {
namespace {

using Outcome = LineTransfer::Outcome;

// A modem line waits for input in slices this long, since DCD dropping does not
// wake a poll once CLOCAL is set.
constexpr int kCarrierCheckMs = 200;

bool HasModemLines(int fd) {
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0;
}

bool SameTerminal(int a, int b) {
  struct stat first {}, second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

bool Readable(int flags) { return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY; }
bool Writable(int flags) { return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY; }

void ActOnSignal() {
  DrainSignalWake();
  CheckTermination();
}

}  // namespace

std::unique_ptr<HostLine> HostLine::Open(const LineEntry& entry) {
  std::unique_ptr<HostLine> line(new HostLine());
  if (!line->SetUp(entry)) return nullptr;
  return line;
}

HostLine::~HostLine() { Release(); }

bool HostLine::SetUp(const LineEntry& entry) {
  switch (entry.kind) {
    case LineEntry::Kind::kNone:
      return false;
    case LineEntry::Kind::kDevice: {
      // O_NONBLOCK: the open must not wait for carrier. O_NOCTTY: the caller's
      // line never becomes this program's controlling terminal.
      const int fd = open(entry.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return false;
      inFd_ = outFd_ = fd;
      ownsFd_ = true;
      break;
    }
    case LineEntry::Kind::kDescriptor: {
      const int flags = fcntl(entry.fd, F_GETFL);
      if (!Readable(flags) || !Writable(flags)) return false;
      inFd_ = outFd_ = entry.fd;
      break;
    }
    case LineEntry::Kind::kStdio:
      if (!Readable(fcntl(0, F_GETFL)) || !Writable(fcntl(1, F_GETFL))) return false;
      inFd_ = 0;
      outFd_ = 1;
      break;
  }
  struct stat info {};
  socket_ = fstat(outFd_, &info) == 0 && S_ISSOCK(info.st_mode);
  return TakeTerminals();
}

bool HostLine::TakeTerminals() {
  if (isatty(inFd_)) {
    if (!inMode_.Take(inFd_)) return false;
    modemLines_ = HasModemLines(inFd_);
  }
  if (outFd_ != inFd_ && isatty(outFd_) && !SameTerminal(inFd_, outFd_)) {
    if (!outMode_.Take(outFd_)) return false;
    modemLines_ = modemLines_ || HasModemLines(outFd_);
  }
  return true;
}

void HostLine::Put(std::uint8_t byte) {
  if (hungUp_) return;
  held_.push_back(byte);
  if (held_.size() >= kTransmitSize) WriteHeld(true);
}

void HostLine::SendHeld() { WriteHeld(true); }

void HostLine::WriteHeld(bool actOnSignals) {
  std::size_t sent = 0;
  while (sent < held_.size() && !hungUp_) {
    const LineTransfer transfer =
        WriteNow(outFd_, socket_, held_.data() + sent, held_.size() - sent);
    if (transfer.outcome == Outcome::kMoved) {
      sent += transfer.count;
      continue;
    }
    if (transfer.outcome == Outcome::kHungUp) {
      hungUp_ = true;
      break;
    }
    if (WaitForLine(outFd_, POLLOUT, -1) != WaitEnd::kSignal) continue;
    if (!actOnSignals) break;
    // The program may end at the signal: what went out must not be held twice.
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(sent));
    sent = 0;
    ActOnSignal();
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(sent));
  // A line that hung up takes nothing more, and at release a signal gives up.
  if (hungUp_ || !actOnSignals) held_.clear();
}

void HostLine::Drain() {
  SendHeld();
  if (hungUp_ || !isatty(outFd_)) return;
  while (tcdrain(outFd_) != 0 && errno == EINTR) ActOnSignal();
}

void HostLine::PurgeOutput() {
  held_.clear();
  if (isatty(outFd_)) tcflush(outFd_, TCOFLUSH);
}

void HostLine::PurgeInput() {
  received_.clear();
  if (isatty(inFd_)) {
    tcflush(inFd_, TCIFLUSH);
    return;
  }
  // A socket or pipe has no input queue to flush: what has arrived is read and
  // dropped, a bounded amount so a caller who keeps typing cannot hold us here.
  std::uint8_t scrap[512];
  for (int round = 0; round < 128; ++round) {
    const LineTransfer transfer = ReadNow(inFd_, scrap, sizeof scrap);
    if (transfer.outcome == Outcome::kHungUp) hungUp_ = true;
    if (transfer.outcome != Outcome::kMoved) break;
  }
}

void HostLine::FillReceive() {
  std::uint8_t chunk[512];
  while (received_.size() < kReceiveSize) {
    const std::size_t room = std::min(sizeof chunk, kReceiveSize - received_.size());
    const LineTransfer transfer = ReadNow(inFd_, chunk, room);
    if (transfer.outcome == Outcome::kHungUp) hungUp_ = true;
    if (transfer.outcome != Outcome::kMoved) break;
    received_.insert(received_.end(), chunk, chunk + transfer.count);
  }
}

bool HostLine::InputWaiting() {
  FillReceive();
  return !received_.empty();
}

std::optional<std::uint8_t> HostLine::TakeByte() {
  SendHeld();
  for (;;) {
    FillReceive();
    if (!received_.empty()) {
      const std::uint8_t byte = received_.front();
      received_.pop_front();
      return byte;
    }
    if (!Carrier()) return std::nullopt;
    if (WaitForLine(inFd_, POLLIN, modemLines_ ? kCarrierCheckMs : -1) == WaitEnd::kSignal)
      ActOnSignal();
  }
}

void HostLine::SeeHangupEvents() {
  constexpr short kGone = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
  if (LineEventsNow(inFd_, POLLRDHUP) & kGone) hungUp_ = true;
  if (outFd_ != inFd_ && (LineEventsNow(outFd_, 0) & (POLLHUP | POLLERR | POLLNVAL)))
    hungUp_ = true;
}

bool HostLine::Carrier() {
  if (hungUp_) return false;
  if (modemLines_) {
    int bits = 0;
    if (ioctl(inFd_, TIOCMGET, &bits) != 0) hungUp_ = true;
    SeeHangupEvents();
    dcd_ = (bits & TIOCM_CD) != 0;
    return !hungUp_ && dcd_;
  }
  // Bytes that came before a hang-up stay readable after it.
  FillReceive();
  SeeHangupEvents();
  return !hungUp_;
}

void HostLine::MarkHungUp() { hungUp_ = true; }

void HostLine::SetFrame(const LineFrame& frame) {
  if (inMode_.Held()) inMode_.SetFrame(frame);
  if (outMode_.Held()) outMode_.SetFrame(frame);
}

void HostLine::Release() {
  if (released_) return;
  released_ = true;
  // A signal that came before the release has been dealt with; only a new one
  // while the far side stalls gives up on the held bytes.
  DrainSignalWake();
  WriteHeld(false);
  // HUPCL goes back cleared where a close of ours may be the line's last: the
  // device we opened ourselves, and any line with a DTR, since the process's
  // copy of a handed-over descriptor is closed when it exits.
  const bool keepDtrUp = ownsFd_ || modemLines_;
  inMode_.Restore(keepDtrUp);
  outMode_.Restore(keepDtrUp);
  if (ownsFd_ && inFd_ >= 0) close(inFd_);
}

}  // namespace nodeguard::host
