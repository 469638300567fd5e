/*
 * Holds received bytes and meters them with two time points, each moved on by one byte time for a
 * byte charged to it. TakeWhenDue charges releaseAt_ for a byte handed over; Fill charges readAt_
 * for bytes the codec swallowed. A time point in the past is credit, capped by a burst.
 */
#include "platform/line_receive.h"

#include <termios.h>

#include <algorithm>

#include "platform/base/system_calls.h"

namespace nodeguard::host {
namespace {

// Bytes handed over at once before the pace holds them back, at the least.
constexpr int kPacingBurst = 16;
// Bytes the codec may take out at once before their pace holds the line's reads
// back: a client's whole opening negotiation, and hundreds of window-size reports.
constexpr int kTakenOutBurst = 4096;
// Start bit, eight data bits, stop bit.
constexpr int kBitsPerByte = 10;

}  // namespace

void LineReceive::Start() {
  releaseAt_ = Steady::now() - BurstBytes() * ByteTime();
  readAt_ = Steady::now() - kTakenOutBurst * ByteTime();
}

LineReceive::Steady::duration LineReceive::ByteTime() const {
  const int bits = bitsPerSecond_ > 0 ? bitsPerSecond_ : 19200;
  // At 19200 this is 520833 ns, at 300 about 33.3 ms.
  return std::chrono::duration_cast<Steady::duration>(std::chrono::nanoseconds(
      1'000'000'000LL * kBitsPerByte / bits));
}

int LineReceive::BatchBytes() const {
  // At 19200, 25 ms holds 48 byte times, which makes the burst 96; at 300 the quotient is 0,
  // raised to 1, and the burst is 16.
  return static_cast<int>(std::max<Steady::rep>(1, Steady::duration(kBatchTime) / ByteTime()));
}

int LineReceive::BurstBytes() const { return std::max(kPacingBurst, 2 * BatchBytes()); }

bool LineReceive::Ready() const { return !received_.empty() && Steady::now() >= releaseAt_; }

std::optional<std::uint8_t> LineReceive::TakeWhenDue() {
  const auto now = Steady::now();
  if (received_.empty() || now < releaseAt_) return std::nullopt;
  const std::uint8_t byte = received_.front();
  received_.pop_front();
  // Idle time earns credit up to the burst and no more: an older releaseAt_ is pulled up before
  // the byte is charged.
  releaseAt_ = std::max(releaseAt_, now - BurstBytes() * ByteTime()) + ByteTime();
  return byte;
}

long long LineReceive::MsUntilDue() const {
  // The last byte of the batch is due that many byte times after the first.
  const std::size_t held = std::max<std::size_t>(1, received_.size());
  // With 10 bytes held at 19200 and the first due now, the last is due 9 byte times on, 4.69 ms,
  // rounded up to 5 so that the wait does not end early.
  const auto batch = static_cast<int>(std::min(static_cast<std::size_t>(BatchBytes()), held));
  const auto dueAt = releaseAt_ + (batch - 1) * ByteTime();
  return std::max<long long>(
      0, std::chrono::ceil<std::chrono::milliseconds>(dueAt - Steady::now()).count());
}

long long LineReceive::MsUntilMayRead() const {
  return std::max<long long>(
      0, std::chrono::ceil<std::chrono::milliseconds>(readAt_ - Steady::now()).count());
}

void LineReceive::Fill(const LineFd& in, LineCodec& codec, bool& hungUp) {
  std::uint8_t chunk[kSize];
  while (MayRead() && !hungUp) {
    // Cannot wrap below zero: MayRead has just found at least kRefillRoom free.
    const std::size_t room = kSize - received_.size();
    const LineTransfer transfer = ReadNow(in, chunk, room);
    if (transfer.outcome == LineTransfer::Outcome::kHungUp) hungUp = true;
    if (transfer.outcome != LineTransfer::Outcome::kMoved) break;
    const std::size_t before = received_.size();
    codec.Decode(std::span<const std::uint8_t>(chunk, transfer.count), received_);
    // A three-byte UTF-8 character that becomes one byte counts as two taken out. The difference
    // is negative when the codec gives more than it got, and then nothing is charged.
    const auto takenOut = static_cast<long long>(transfer.count) -
                          static_cast<long long>(received_.size() - before);
    if (takenOut > 0) {
      const auto now = Steady::now();
      readAt_ = std::max(readAt_, now - kTakenOutBurst * ByteTime()) + takenOut * ByteTime();
    }
  }
}

void LineReceive::Purge(const LineFd& in, int controlFd, LineCodec& codec, bool& hungUp) {
  received_.clear();
  if (Sys().IsATty(controlFd)) {
    Sys().TcFlush(controlFd, TCIFLUSH);
    return;
  }
  std::uint8_t scrap[512];
  std::deque<std::uint8_t> dropped;
  // At most 128 reads of 512 bytes, 64 KiB in all.
  for (int round = 0; round < 128; ++round) {
    const LineTransfer transfer = ReadNow(in, scrap, sizeof scrap);
    if (transfer.outcome == LineTransfer::Outcome::kHungUp) hungUp = true;
    if (transfer.outcome != LineTransfer::Outcome::kMoved) break;
    codec.Decode(std::span<const std::uint8_t>(scrap, transfer.count), dropped);
    dropped.clear();
  }
}

}  // namespace nodeguard::host
