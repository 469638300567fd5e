#pragma once
// One open host line of the FOSSIL driver: its descriptors, the terminal
// settings it holds, the transmit and receive buffers, its carrier and the pace
// at which received bytes are handed to the program.
//
// The status the program asks for on every pass of its key wait is answered
// from what the line already holds; the host is looked at when the line writes,
// when the program waits for a byte, and in the wait between two passes.

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/line_frame.h"
#include "platform/line_io.h"
#include "platform/line_mode.h"
#include "platform/line_table.h"
#include "platform/base/unique_fd.h"
#include "platform/utf8_decoder.h"

namespace nodeguard::host {

class HostLine {
 public:
  static constexpr std::size_t kTransmitSize = 1024;
  static constexpr std::size_t kReceiveSize = 4096;
  // A line that takes no output byte for this long, by the wall clock the
  // inactivity timeout counts by, has hung up: a frozen caller is a lost carrier.
  static constexpr long long kStallMs = 120'000;
  // The longest the release of a line waits for its output to drain.
  static constexpr long long kReleaseDrainMs = 2'000;

  // Opens the line of a table entry; null when it is not there or not usable,
  // with the reason in `why`, in the sysop's words.
  static std::unique_ptr<HostLine> Open(const LineEntry& entry, std::string& why);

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
  bool InputReady() const;
  bool Carrier() const { return !hungUp_ && dcd_; }
  bool TransmitRoom() const { return held_.size() < kTransmitSize; }
  bool TransmitEmpty() const { return held_.empty(); }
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
  // terminal has no speed and is left alone. The frame's speed also sets the
  // pace of received bytes.
  void SetFrame(const LineFrame& frame);

  // Sends what is held, waiting at most kReleaseDrainMs, gives the terminal
  // settings back and closes what the driver opened, never lowering DTR. Once
  // the program is ending a signal cuts the wait short; before that a signal
  // that ends the program ends it here, after the line has been given back.
  void Release();

 private:
  using Steady = std::chrono::steady_clock;

  HostLine() = default;
  bool SetUp(const LineEntry& entry);
  bool SetUpDevice(const std::string& path);
  bool SetUpDescriptor(int fd);
  bool SetUpStdio();
  bool Refuse(std::string why);
  bool CheckHandedOver(int fd, int access, const char* what, bool& socket);
  bool TakeTerminals();
  // Writes held bytes; waits at most limitMs (-1: until the stall rule says hung up).
  void WriteHeld(long long limitMs);
  void DrainQueueBriefly(Steady::time_point deadline);
  void Look();
  void FillReceive();
  void Hold(std::uint8_t byte);
  void Received(const std::uint8_t* bytes, std::size_t count);
  void ReadDcd();
  Steady::duration ByteTime() const;

  std::string failure_;  // why the line could not be set up
  LineFd in_;
  LineFd out_;
  int controlIn_ = -1;   // the descriptors whose terminal settings the line holds
  int controlOut_ = -1;
  UniqueFd device_;      // a device the driver opened itself
  UniqueFd ownIn_;       // descriptions of the driver's own, in non-blocking mode
  UniqueFd ownOut_;
  bool modemLines_ = false;
  // The caller's terminal speaks UTF-8: bytes go out as their glyphs and come in
  // as the code page 437 bytes of the glyphs typed.
  bool utf8_ = false;
  Utf8Decoder decoder_;
  bool hungUp_ = false;
  bool released_ = false;
  bool dcd_ = true;      // the last DCD read; always true on a line without modem lines
  long long stallSince_ = -1;  // wall-clock ms since the line has taken nothing; -1 when it takes
  int bitsPerSecond_ = 19200;  // the speed set by 00h, for the pace of input
  Steady::time_point releaseAt_{};  // when the next received byte may be taken
  LineModeGuard inMode_;
  LineModeGuard outMode_;
  std::vector<std::uint8_t> held_;
  std::deque<std::uint8_t> received_;
};

}  // namespace nodeguard::host
