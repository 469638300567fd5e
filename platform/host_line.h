#pragma once
// One open host line of the FOSSIL driver, as the driver's functions meet it: the
// set-up line (line_setup.h), its codec (line_codec.h), its transmit and receive
// buffers (line_transmit.h, line_receive.h), its carrier, and its release
// (line_release.h).
//
// The status the program asks for on every pass of its key wait is answered
// from what the line already holds; the host is looked at when the line writes,
// when the program waits for a byte, and in the wait between two passes.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/line_table.h"
#include "platform/line_codec.h"
#include "platform/line_frame.h"
#include "platform/line_receive.h"
#include "platform/line_setup.h"
#include "platform/line_transmit.h"

namespace nodeguard::host {

class HostLine {
 public:
  // The longest the release of a line waits for its output to drain.
  static constexpr long long kReleaseDrainMs = 2'000;

  // Opens the line of a table entry; null when it is not there or not usable,
  // with the reason in `why`, in the sysop's words.
  [[nodiscard]] static std::unique_ptr<HostLine> Open(const LineEntry& entry, std::string& why);

  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;
  ~HostLine();

  // Takes one byte for sending; a full buffer is written out first. A line that
  // has hung up drops it.
  void Put(std::uint8_t byte);
  // Writes every held byte, waiting while the far side is slow. A Ctrl-Break
  // cuts the wait short with the bytes still held; a signal that ends the
  // program ends it there.
  void SendHeld();
  // SendHeld, then waits until the host has sent the bytes.
  void Drain();
  void PurgeOutput();
  void PurgeInput();

  // True when a received byte may be taken now.
  bool InputReady() const { return receive_.Ready(); }
  bool Carrier() const { return !hungUp_ && dcd_; }
  bool TransmitRoom() const { return transmit_.Room(); }
  bool TransmitEmpty() const { return transmit_.Empty(); }
  // The next received byte, waiting for one; none once the line has hung up or
  // while a Ctrl-Break is pending.
  std::optional<std::uint8_t> TakeByte();
  void MarkHungUp() { hungUp_ = true; }

  // The entries a wait between two passes watches for this line, and the
  // longest that wait may last for it (the next byte's turn, or a look at DCD).
  void AddWaitEntries(std::vector<pollfd>& entries, int& timeoutMs) const;
  // Takes in what the wait saw on the entries this line added, from `first` on.
  void AfterWait(const std::vector<pollfd>& entries, std::size_t first);

  // Sets the frame on every terminal of the line; a descriptor that is no
  // terminal has no speed and is left alone, and a terminal that refuses the
  // frame keeps the one it has (00h has no error to give back). The frame's
  // speed also sets the pace of received bytes.
  void SetFrame(const LineFrame& frame);

  // Sends what is held, waiting at most kReleaseDrainMs, gives the terminal
  // settings back and closes what the driver opened, never lowering DTR. Once
  // the program is ending a signal cuts the wait short; before that a signal
  // that ends the program ends it here, after the line has been given back.
  void Release();

 private:
  HostLine() = default;
  // Writes held bytes; waits at most limitMs (-1: until the stall rule says hung up).
  void WriteHeld(long long limitMs);
  void Look();
  void FillReceive();
  void ReadDcd();

  LineEnds ends_;
  LineCodec codec_;
  LineBytes encoded_;  // one byte's bytes on the line, on their way to the buffer
  LineTransmit transmit_;
  LineReceive receive_;
  bool hungUp_ = false;
  bool released_ = false;
  bool dcd_ = true;  // the last DCD read; always true on a line without modem lines
};

}  // namespace nodeguard::host
