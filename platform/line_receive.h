#pragma once
// The receive side of a host line: the driver's receive buffer and the pace at
// which its bytes are handed to the program. Bytes a caller typed at once are
// handed over at once, up to a burst; beyond it they come no faster than the
// line's speed would bring them, so a caller who floods the line costs next to
// no processor time.
//
// The pace hands bytes over in batches: while bytes wait for their turn, the
// wait between two passes of the key wait sleeps until a batch of them is due
// (a twenty-fifth of a second of the line's bytes, or all that are held when
// there are fewer), and the passes that follow take them one each without a
// sleep between. A flood thus wakes the program a few dozen times a second at any
// speed, while the bytes still come at the line's own rate. The buffer is filled
// again once a part of it is free, all the room in one read.
//
// Bytes the codec takes out on their way (a telnet session's commands and
// negotiations) never reach the buffer, so they hold back no key; they have a
// pace of their own instead, with a burst far beyond what a client sends, so that
// a caller who floods the line with them costs no more.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/line_codec.h"
#include "platform/line_io.h"

namespace nodeguard::host {

class LineReceive {
 public:
  static constexpr std::size_t kSize = 4096;
  // The room at which the buffer is filled again, in one read of all the room.
  static constexpr std::size_t kRefillRoom = 512;
  // How much of the line's time one batch of paced bytes covers.
  static constexpr std::chrono::milliseconds kBatchTime{25};

  // From now on a burst may be handed over at once.
  void Start();
  // The speed set by 00h, for the pace; 0 or less: the line's default, 19200.
  void SetSpeed(int bitsPerSecond) { bitsPerSecond_ = bitsPerSecond; }

  bool Empty() const { return received_.empty(); }
  // True when the line may be read now: the buffer has kRefillRoom free (all of
  // it when nothing is held), and the bytes taken out on their way have not run
  // ahead of the line.
  bool MayRead() const {
    return received_.size() + kRefillRoom <= kSize && Steady::now() >= readAt_;
  }
  // Milliseconds until the line may be read again after bytes taken out ran
  // ahead; 0 when it may be read now.
  long long MsUntilMayRead() const;
  // True when a received byte may be taken now.
  bool Ready() const;
  // The next received byte when its turn has come.
  std::optional<std::uint8_t> TakeWhenDue();
  // Milliseconds until the next batch of held bytes is due (0 when one is due
  // now); only when a byte is held.
  long long MsUntilDue() const;

  // Reads what `in` has now, as far as there is room, through the codec. A line
  // found hung up sets `hungUp`; nothing is read once it is set.
  void Fill(const LineFd& in, LineCodec& codec, bool& hungUp);

  // Drops what has arrived and not been taken, and what the host holds for the
  // line: a terminal's input queue is flushed (controlFd); from a socket or pipe
  // what is there is read and dropped, a bounded amount, so a caller who keeps
  // typing cannot hold the program here. What is read passes the codec on its way
  // out, so that a protocol's stage knows where the stream stands (a telnet
  // subnegotiation begun in the dropped bytes goes on in the next ones).
  void Purge(const LineFd& in, int controlFd, LineCodec& codec, bool& hungUp);

 private:
  using Steady = std::chrono::steady_clock;

  Steady::duration ByteTime() const;
  // Bytes in one batch at the line's speed, at least one.
  int BatchBytes() const;
  // Bytes that may be handed over at once: the burst, and at least two batches,
  // so that a wait that ends a little late costs the pace nothing.
  int BurstBytes() const;

  int bitsPerSecond_ = 19200;
  Steady::time_point releaseAt_{};  // when the next received byte may be taken
  Steady::time_point readAt_{};     // when the line may be read, after bytes taken out
  std::deque<std::uint8_t> received_;
};

}  // namespace nodeguard::host
