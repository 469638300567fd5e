#include "platform/host_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "common/program_end.h"
#include "platform/base/cp437_glyphs.h"
#include "platform/host_time.h"
#include "platform/host_wait.h"
#include "platform/own_description.h"
#include "platform/signals.h"
#include "platform/base/system_calls.h"

namespace nodeguard::host {
namespace {

using Outcome = LineTransfer::Outcome;

// A line with modem lines is looked at this often while the program waits,
// since DCD dropping does not wake a poll once CLOCAL is set.
constexpr int kCarrierCheckMs = 200;
// Bytes a caller typed at once are handed over at once, up to this many; beyond
// them, received bytes come no faster than the line's speed would bring them,
// so a caller who floods the line costs next to no processor time.
constexpr int kPacingBurst = 16;
// Start bit, eight data bits, stop bit.
constexpr int kBitsPerByte = 10;
// How often the release looks whether a serial line has sent its queue.
constexpr int kQueueCheckMs = 10;

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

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

// A line is a terminal, a socket or a pipe. A regular file, a directory or a
// disk named in the line table by mistake is never written to.
bool CanBeALine(mode_t mode) { return S_ISCHR(mode) || S_ISSOCK(mode) || S_ISFIFO(mode); }

// What kind of file a line's descriptor or path is, for the sysop; empty when it can be a line.
std::string NotALine(mode_t mode) {
  if (CanBeALine(mode)) return {};
  if (S_ISREG(mode)) return "a regular file, not a line";
  if (S_ISDIR(mode)) return "a directory, not a line";
  return "a disk, not a line";
}

std::string SystemError(int error) { return std::strerror(error); }

// One direction of a handed-over descriptor: a socket as it is, anything else
// through a description of the driver's own where there is one.
LineFd HandedOver(int fd, bool socket, int access, UniqueFd& own) {
  if (socket) return LineFd{fd, true, false};
  own = OwnDescription(fd, access);
  if (own) return LineFd{own.Get(), false, true};
  return LineFd{fd, false, false};
}

}  // namespace

std::unique_ptr<HostLine> HostLine::Open(const LineEntry& entry, std::string& why) {
  std::unique_ptr<HostLine> line(new HostLine());
  if (!line->SetUp(entry)) {
    why = entry.origin;
    if (!line->failure_.empty()) why += ": " + line->failure_;
    return nullptr;
  }
  line->utf8_ = entry.utf8;
  line->releaseAt_ = Steady::now() - kPacingBurst * line->ByteTime();
  line->Look();
  return line;
}

HostLine::~HostLine() {
  try {
    Release();
  } catch (...) {
    // The line has been given back; an end raised meanwhile has nowhere to go.
  }
}

bool HostLine::Refuse(std::string why) {
  failure_ = std::move(why);
  return false;
}

bool HostLine::SetUp(const LineEntry& entry) {
  switch (entry.kind) {
    case LineEntry::Kind::kNone:
      return false;
    case LineEntry::Kind::kDevice:
      if (!SetUpDevice(entry.path)) return false;
      break;
    case LineEntry::Kind::kDescriptor:
      if (!SetUpDescriptor(entry.fd)) return false;
      break;
    case LineEntry::Kind::kStdio:
      if (!SetUpStdio()) return false;
      break;
  }
  if (!TakeTerminals()) return Refuse("its terminal settings cannot be set: " + SystemError(errno));
  return true;
}

bool HostLine::SetUpDevice(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Refuse(SystemError(errno));
  if (const std::string kind = NotALine(info.st_mode); !kind.empty()) return Refuse(kind);
  // O_NONBLOCK: the open must not wait for carrier, and no read or write of the
  // line ever blocks. O_NOCTTY: the caller's line never becomes this program's
  // controlling terminal.
  device_.Reset(RetryAfterSignal(ActOnInterruption, [&] {
    return Sys().OpenAt(AT_FDCWD, path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  }));
  if (!device_) return Refuse("cannot open it: " + SystemError(errno));
  if (Sys().Fstat(device_.Get(), &info) != 0) return Refuse(SystemError(errno));
  if (const std::string kind = NotALine(info.st_mode); !kind.empty()) return Refuse(kind);
  in_ = out_ = LineFd{device_.Get(), false, true};
  controlIn_ = controlOut_ = device_.Get();
  return true;
}

// Looks at one descriptor handed over as (part of) a line.
bool HostLine::CheckHandedOver(int fd, int access, const char* what, bool& socket) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return Refuse(std::string(what) + " is not open");
  if ((access != O_WRONLY && !Readable(flags)) || (access != O_RDONLY && !Writable(flags)))
    return Refuse(std::string(what) + (access == O_RDWR ? " is not open for reading and writing"
                                       : access == O_RDONLY ? " is not open for reading"
                                                            : " is not open for writing"));
  struct stat info {};
  if (Sys().Fstat(fd, &info) != 0) return Refuse(std::string(what) + ": " + SystemError(errno));
  if (const std::string kind = NotALine(info.st_mode); !kind.empty())
    return Refuse(std::string(what) + " is " + kind);
  socket = S_ISSOCK(info.st_mode);
  return true;
}

bool HostLine::SetUpDescriptor(int fd) {
  bool socket = false;
  if (!CheckHandedOver(fd, O_RDWR, "the descriptor", socket)) return false;
  in_ = out_ = HandedOver(fd, socket, O_RDWR, ownIn_);
  controlIn_ = controlOut_ = fd;
  return true;
}

bool HostLine::SetUpStdio() {
  bool inSocket = false, outSocket = false;
  if (!CheckHandedOver(0, O_RDONLY, "standard input", inSocket) ||
      !CheckHandedOver(1, O_WRONLY, "standard output", outSocket))
    return false;
  in_ = HandedOver(0, inSocket, O_RDONLY, ownIn_);
  out_ = HandedOver(1, outSocket, O_WRONLY, ownOut_);
  controlIn_ = 0;
  controlOut_ = 1;
  return true;
}

bool HostLine::TakeTerminals() {
  if (isatty(controlIn_)) {
    if (!inMode_.Take(controlIn_)) return false;
    modemLines_ = HasModemLines(controlIn_);
  }
  if (controlOut_ != controlIn_ && isatty(controlOut_) && !SameTerminal(controlIn_, controlOut_)) {
    if (!outMode_.Take(controlOut_)) return false;
    modemLines_ = modemLines_ || HasModemLines(controlOut_);
  }
  return true;
}

HostLine::Steady::duration HostLine::ByteTime() const {
  const int bits = bitsPerSecond_ > 0 ? bitsPerSecond_ : 19200;
  return std::chrono::duration_cast<Steady::duration>(std::chrono::microseconds(
      1'000'000LL * kBitsPerByte / bits));
}

void HostLine::Put(std::uint8_t byte) {
  if (hungUp_) return;
  Hold(byte);
  if (held_.size() >= kTransmitSize) SendHeld();
}

void HostLine::Hold(std::uint8_t byte) {
  if (!utf8_) {
    held_.push_back(byte);
    return;
  }
  // A UTF-8 terminal shows the glyph of each byte from 0x20 on; control bytes
  // keep their meaning, and the form feed that clears a BBS terminal becomes
  // ED (clear the screen) and CUP (home the cursor), which clear this one.
  static constexpr std::string_view kClear = "\x1b[2J\x1b[H";
  if (byte == 0x0C) {
    held_.insert(held_.end(), kClear.begin(), kClear.end());
  } else if (byte < 0x20) {
    held_.push_back(byte);
  } else {
    const std::string glyph = Cp437ToUtf8(byte);
    held_.insert(held_.end(), glyph.begin(), glyph.end());
  }
}

void HostLine::Received(const std::uint8_t* bytes, std::size_t count) {
  if (!utf8_) {
    received_.insert(received_.end(), bytes, bytes + count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto codePoint = decoder_.Put(bytes[i]);
    if (!codePoint) continue;
    if (*codePoint < 0x80)
      received_.push_back(static_cast<std::uint8_t>(*codePoint));
    else if (const auto byte = Cp437ByteForGlyph(*codePoint))
      received_.push_back(*byte);
  }
}

void HostLine::SendHeld() { WriteHeld(-1); }

void HostLine::WriteHeld(long long limitMs) {
  const auto deadline = Steady::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
  std::size_t sent = 0;
  bool wrote = false;
  while (sent < held_.size() && !hungUp_) {
    const LineTransfer transfer = WriteNow(out_, held_.data() + sent, held_.size() - sent);
    if (transfer.outcome == Outcome::kMoved) {
      sent += transfer.count;
      stallSince_ = -1;
      wrote = true;
      continue;
    }
    if (transfer.outcome == Outcome::kHungUp) {
      hungUp_ = true;
      break;
    }
    // The far side takes nothing now. A clock set back restarts the count.
    const long long now = WallClockMs();
    if (stallSince_ < 0 || now < stallSince_) stallSince_ = now;
    long long left = kStallMs - (now - stallSince_);
    if (left <= 0) {
      hungUp_ = true;  // a caller who takes nothing for two minutes is gone
      break;
    }
    if (limitMs >= 0) {
      left = std::min<long long>(left, std::chrono::ceil<std::chrono::milliseconds>(
                                           deadline - Steady::now()).count());
      if (left <= 0) break;
    }
    if (WaitCutShort()) break;
    pollfd entry{out_.fd, POLLOUT, 0};
    WaitForEvents(&entry, 1, static_cast<int>(left));
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(sent));
  if (hungUp_) held_.clear();
  if (wrote) Look();
}

void HostLine::Drain() {
  SendHeld();
  if (hungUp_ || !held_.empty() || !isatty(controlOut_)) return;
  while (Sys().TcDrain(controlOut_) != 0 && errno == EINTR) {
    ActOnSignals();
    if (BreakPending() || Ending()) return;
  }
}

void HostLine::PurgeOutput() {
  held_.clear();
  if (isatty(controlOut_)) tcflush(controlOut_, TCOFLUSH);
}

void HostLine::PurgeInput() {
  received_.clear();
  decoder_.Reset();
  if (isatty(controlIn_)) {
    tcflush(controlIn_, TCIFLUSH);
    return;
  }
  // A socket or pipe has no input queue to flush: what has arrived is read and
  // dropped, a bounded amount so a caller who keeps typing cannot hold us here.
  std::uint8_t scrap[512];
  for (int round = 0; round < 128; ++round) {
    const LineTransfer transfer = ReadNow(in_, scrap, sizeof scrap);
    if (transfer.outcome == Outcome::kHungUp) hungUp_ = true;
    if (transfer.outcome != Outcome::kMoved) break;
  }
}

bool HostLine::InputReady() const { return !received_.empty() && Steady::now() >= releaseAt_; }

std::optional<std::uint8_t> HostLine::TakeByte() {
  SendHeld();
  for (;;) {
    const auto now = Steady::now();
    if (!received_.empty() && now >= releaseAt_) {
      const std::uint8_t byte = received_.front();
      received_.pop_front();
      releaseAt_ = std::max(releaseAt_, now - kPacingBurst * ByteTime()) + ByteTime();
      return byte;
    }
    if (received_.empty()) {
      Look();
      if (!received_.empty()) continue;
      if (!Carrier()) return std::nullopt;
    }
    if (BreakPending()) return std::nullopt;
    int timeoutMs = -1;
    std::vector<pollfd> entries;
    AddWaitEntries(entries, timeoutMs);
    if (WaitForEvents(entries.data(), entries.size(), timeoutMs) != WaitEnd::kTimeout)
      AfterWait(entries, 0);
    else if (modemLines_)
      ReadDcd();
  }
}

void HostLine::AddWaitEntries(std::vector<pollfd>& entries, int& timeoutMs) const {
  auto sooner = [&timeoutMs](long long ms) {
    const int bounded = static_cast<int>(std::clamp<long long>(ms, 0, 1'000'000));
    timeoutMs = timeoutMs < 0 ? bounded : std::min(timeoutMs, bounded);
  };
  if (!received_.empty())
    sooner(std::chrono::ceil<std::chrono::milliseconds>(releaseAt_ - Steady::now()).count());
  if (hungUp_) return;
  const bool room = received_.size() < kReceiveSize;
  entries.push_back(pollfd{in_.fd, static_cast<short>(room ? POLLIN | POLLRDHUP : POLLRDHUP), 0});
  if (out_.fd != in_.fd) entries.push_back(pollfd{out_.fd, 0, 0});
  if (modemLines_) sooner(kCarrierCheckMs);
}

void HostLine::AfterWait(const std::vector<pollfd>& entries, std::size_t first) {
  if (hungUp_ || first >= entries.size()) return;
  const short input = entries[first].revents;
  if (input) FillReceive();
  if (input & (kGone | POLLRDHUP)) hungUp_ = true;
  if (out_.fd != in_.fd && first + 1 < entries.size() && (entries[first + 1].revents & kGone))
    hungUp_ = true;
  if (modemLines_) ReadDcd();
}

void HostLine::Look() {
  FillReceive();
  if (modemLines_) ReadDcd();
}

void HostLine::FillReceive() {
  std::uint8_t chunk[512];
  while (received_.size() < kReceiveSize && !hungUp_) {
    const std::size_t room = std::min(sizeof chunk, kReceiveSize - received_.size());
    const LineTransfer transfer = ReadNow(in_, chunk, room);
    if (transfer.outcome == Outcome::kHungUp) hungUp_ = true;
    if (transfer.outcome != Outcome::kMoved) break;
    Received(chunk, transfer.count);
  }
}

void HostLine::ReadDcd() {
  int bits = 0;
  if (ioctl(controlIn_, TIOCMGET, &bits) != 0) {
    hungUp_ = true;
    return;
  }
  dcd_ = (bits & TIOCM_CD) != 0;
}

void HostLine::SetFrame(const LineFrame& frame) {
  bitsPerSecond_ = frame.bitsPerSecond;
  if (inMode_.Held()) inMode_.SetFrame(frame);
  if (outMode_.Held()) outMode_.SetFrame(frame);
}

void HostLine::DrainQueueBriefly(Steady::time_point deadline) {
  // Closing a serial device waits for its queue to be sent, for up to the
  // driver's closing wait; the release waits a bounded time and drops the rest.
  int queued = 0;
  while (ioctl(device_.Get(), TIOCOUTQ, &queued) == 0 && queued > 0 && Steady::now() < deadline &&
         !WaitCutShort()) {
    WaitForEvents(nullptr, 0, kQueueCheckMs);
  }
  if (ioctl(device_.Get(), TIOCOUTQ, &queued) == 0 && queued > 0) tcflush(device_.Get(), TCOFLUSH);
}

void HostLine::Release() {
  if (released_) return;
  released_ = true;
  const auto deadline = Steady::now() + std::chrono::milliseconds(kReleaseDrainMs);
  std::optional<ProgramEnd> ended;
  try {
    if (!hungUp_) WriteHeld(kReleaseDrainMs);
    if (!hungUp_ && device_ && isatty(device_.Get())) DrainQueueBriefly(deadline);
  } catch (const ProgramEnd& end) {
    ended = end;  // a signal that ends the program: the line is given back first
  }
  held_.clear();
  // HUPCL goes back cleared where a close of ours may be the line's last: the
  // device we opened ourselves, and any line with a DTR, since the process's
  // copy of a handed-over descriptor is closed when it exits.
  const bool keepDtrUp = static_cast<bool>(device_) || modemLines_;
  inMode_.Restore(keepDtrUp);
  outMode_.Restore(keepDtrUp);
  ownIn_.Reset();
  ownOut_.Reset();
  device_.Reset();
  if (ended) throw *ended;
}

}  // namespace nodeguard::host
