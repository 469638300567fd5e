#pragma once
// One open host line of the FOSSIL driver: its descriptors, the terminal
// settings it holds, the transmit and receive buffers, and its hang-up state.

#include <deque>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/line_frame.h"
#include "platform/line_mode.h"
#include "platform/line_table.h"

namespace nodeguard::host {

class HostLine {
 public:
  static constexpr std::size_t kTransmitSize = 1024;
  static constexpr std::size_t kReceiveSize = 4096;

  // Opens the line of a table entry; null when it is not there or not usable.
  static std::unique_ptr<HostLine> Open(const LineEntry& entry);

  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;
  ~HostLine();

  // Takes one byte for sending; a full buffer is written out first. A line that
  // has hung up drops it.
  void Put(std::uint8_t byte);
  // Writes every held byte, waiting while the far side is slow. A signal during
  // the wait is acted on (the program may end there).
  void SendHeld();
  // SendHeld, then waits until the host has sent the bytes.
  void Drain();
  void PurgeOutput();
  void PurgeInput();

  // Reads what has arrived into the receive buffer; true when a byte is held.
  bool InputWaiting();
  // The next received byte, waiting for one; none once the line has hung up.
  std::optional<std::uint8_t> TakeByte();
  bool Carrier();
  void MarkHungUp();

  // Sets the frame on every terminal of the line; a descriptor that is no
  // terminal has no speed and is left alone.
  void SetFrame(const LineFrame& frame);

  bool InputHeld() const { return !received_.empty(); }
  bool TransmitRoom() const { return held_.size() < kTransmitSize; }
  bool TransmitEmpty() const { return held_.empty(); }
  // The last carrier state seen, without asking the line again.
  bool KnownCarrier() const { return !hungUp_ && dcd_; }
  int InputFd() const { return inFd_; }

  // Sends what is held (giving up if a signal arrives while the far side
  // stalls), gives the terminal settings back and closes what the driver opened.
  void Release();

 private:
  HostLine() = default;
  bool SetUp(const LineEntry& entry);
  bool TakeTerminals();
  void FillReceive();
  void WriteHeld(bool actOnSignals);
  void SeeHangupEvents();

  int inFd_ = -1;
  int outFd_ = -1;
  bool ownsFd_ = false;
  bool socket_ = false;
  bool modemLines_ = false;
  bool hungUp_ = false;
  bool released_ = false;
  bool dcd_ = true;  // the last DCD read on a line with modem lines
  LineModeGuard inMode_;
  LineModeGuard outMode_;
  std::vector<std::uint8_t> held_;
  std::deque<std::uint8_t> received_;
};

}  // namespace nodeguard::host
