/*
 * Carries bytes between the program and one host line until the line is given back. Outgoing bytes
 * pass through the codec into the transmit buffer; incoming ones are decoded into the receive
 * buffer, which hands each out when it is due. A wait takes two calls: AddWaitEntries lists what
 * to poll, then AfterWait reads the results by the same layout. No method here clears hungUp_ once
 * it is set, yet bytes already received can still be taken.
 */
#include "platform/host_line.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <chrono>

#include "common/program_end.h"
#include "platform/base/modem_lines.h"
#include "platform/base/system_calls.h"
#include "platform/host_wait.h"
#include "platform/line_release.h"
#include "platform/signals.h"

namespace nodeguard::host {
namespace {

// poll reports these three even when they are not asked for, so an entry with no events still
// shows a lost descriptor.
constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

std::unique_ptr<HostLine> HostLine::Open(const LineEntry& entry, std::string& why) {
  std::unique_ptr<HostLine> line(new HostLine());
  std::string failure;
  if (!SetUpLine(entry, line->ends_, failure)) {
    why = entry.origin;
    if (!failure.empty()) why += ": " + failure;
    return nullptr;
  }
  line->codec_ = MakeLineCodec(entry);
  line->receive_.Start();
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

void HostLine::Put(std::uint8_t byte) {
  if (hungUp_) return;
  encoded_.clear();
  codec_.Encode(byte, encoded_);
  transmit_.Hold(encoded_);
  if (transmit_.Full()) SendHeld();
}

void HostLine::SendHeld() { WriteHeld(-1); }

void HostLine::WriteHeld(long long limitMs) {
  if (transmit_.Write(ends_.out, limitMs, hungUp_)) Look();
}

void HostLine::Drain() {
  SendHeld();
  // Bytes still held mean the write was cut short, so there is no point in waiting for the
  // terminal to send.
  if (hungUp_ || !transmit_.Empty() || !Sys().IsATty(ends_.controlOut)) return;
  DrainTerminal(ends_.controlOut);
}

void HostLine::PurgeOutput() {
  transmit_.Drop();
  if (Sys().IsATty(ends_.controlOut)) Sys().TcFlush(ends_.controlOut, TCOFLUSH);
}

void HostLine::PurgeInput() {
  receive_.Purge(ends_.in, ends_.controlIn, codec_, hungUp_);
  codec_.ResetIncoming();
}

std::optional<std::uint8_t> HostLine::TakeByte() {
  SendHeld();
  for (;;) {
    if (const auto byte = receive_.TakeWhenDue()) return byte;
    // Carrier is tested only with the buffer empty, so bytes that came before a hang-up are still
    // delivered.
    if (receive_.Empty()) {
      Look();
      if (!receive_.Empty()) continue;
      if (!Carrier()) return std::nullopt;
    }
    if (BreakPending()) return std::nullopt;
    int timeoutMs = -1;
    std::vector<pollfd> entries;
    AddWaitEntries(entries, timeoutMs);
    if (WaitForEvents(entries.data(), entries.size(), timeoutMs) != WaitEnd::kTimeout)
      AfterWait(entries, 0);
    else if (ends_.modemLines)
      ReadDcd();
  }
}

void HostLine::AddWaitEntries(std::vector<pollfd>& entries, int& timeoutMs) const {
  // Keeps the shortest limit, with -1 as none: from -1, 30 gives 30, and a later 50 leaves it at
  // 30.
  auto sooner = [&timeoutMs](long long ms) {
    const int bounded = static_cast<int>(std::clamp<long long>(ms, 0, 1'000'000));
    timeoutMs = timeoutMs < 0 ? bounded : std::min(timeoutMs, bounded);
  };
  if (!receive_.Empty()) sooner(receive_.MsUntilDue());
  // A hung-up descriptor would end every poll at once and make the waiter spin.
  if (hungUp_) return;
  if (const long long ms = receive_.MsUntilMayRead(); ms > 0) sooner(ms);
  // POLLIN is left out while reading is held back, or unread input would end the wait at once; the
  // limit set above wakes it instead.
  const auto input = static_cast<short>(receive_.MayRead() ? POLLIN | POLLRDHUP : POLLRDHUP);
  entries.push_back(pollfd{ends_.in.fd, input, 0});
  if (ends_.out.fd != ends_.in.fd) entries.push_back(pollfd{ends_.out.fd, 0, 0});
  if (ends_.modemLines) sooner(kCarrierCheckMs);
}

void HostLine::AfterWait(const std::vector<pollfd>& entries, std::size_t first) {
  if (hungUp_ || first >= entries.size()) return;
  const short input = entries[first].revents;
  // Reads before the hang-up is recorded, so that the last bytes sent are kept.
  if (input) FillReceive();
  if (input & (kGone | POLLRDHUP)) hungUp_ = true;
  if (ends_.out.fd != ends_.in.fd && first + 1 < entries.size() &&
      (entries[first + 1].revents & kGone))
    hungUp_ = true;
  if (ends_.modemLines) ReadDcd();
}

void HostLine::Look() {
  FillReceive();
  if (ends_.modemLines) ReadDcd();
}

void HostLine::FillReceive() { receive_.Fill(ends_.in, codec_, hungUp_); }

void HostLine::ReadDcd() {
  const std::optional<bool> carrier = CarrierDetect(ends_.controlIn);
  // An unreadable DCD counts as a lasting hang-up, whereas a low one can rise again at a later
  // read.
  if (!carrier) {
    hungUp_ = true;
    return;
  }
  dcd_ = *carrier;
}

void HostLine::SetFrame(const LineFrame& frame) {
  receive_.SetSpeed(frame.bitsPerSecond);
  if (ends_.inMode.Held()) ends_.inMode.SetFrame(frame);
  if (ends_.outMode.Held()) ends_.outMode.SetFrame(frame);
}

void HostLine::Release() {
  if (released_) return;
  // Set before any work, so the destructor's call does nothing after this one throws.
  released_ = true;
  // Taken before the write, so both steps share the time: a write of 1500 ms leaves the drain 500.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReleaseDrainMs);
  std::optional<ProgramEnd> ended;
  try {
    if (!hungUp_) WriteHeld(kReleaseDrainMs);
    if (!hungUp_ && ends_.device && Sys().IsATty(ends_.device.Get()))
      DrainQueueBriefly(ends_.device.Get(), deadline);
  } catch (const ProgramEnd& end) {
    ended = end;  // a signal that ends the program: the line is given back first
  }
  transmit_.Drop();
  GiveBackLine(ends_);
  if (ended) throw *ended;
}

}  // namespace nodeguard::host
