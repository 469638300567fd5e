#pragma once
// Reads and writes on a line's descriptors that never block. A socket is read
// and written with MSG_DONTWAIT; a terminal or pipe that the BBS handed over is
// used through a description of the driver's own in non-blocking mode where one
// can be had, so the BBS's description keeps its mode; failing that, the
// descriptor is asked with poll before each call.

#include <cstddef>
#include <cstdint>

namespace nodeguard::host {

// One direction of a line: its descriptor and how it may be used without blocking.
struct LineFd {
  int fd = -1;
  bool socket = false;       // send and recv with MSG_DONTWAIT
  bool nonBlocking = false;  // a description of the driver's own, in O_NONBLOCK mode
};

// What one read or write did.
struct LineTransfer {
  enum class Outcome { kMoved, kNotReady, kHungUp };
  Outcome outcome = Outcome::kNotReady;
  std::size_t count = 0;
};

// Reads what is there now, up to room bytes. The end of input (read returning
// 0) and every read error are a hang-up.
LineTransfer ReadNow(const LineFd& line, std::uint8_t* into, std::size_t room);

// Writes what the line takes now. EPIPE, EIO, ECONNRESET and every other write
// error are a hang-up; no write raises SIGPIPE.
LineTransfer WriteNow(const LineFd& line, const std::uint8_t* bytes, std::size_t count);

// The poll events of fd right now, hang-up bits included; 0 when none.
short LineEventsNow(int fd, short events);

}  // namespace nodeguard::host
