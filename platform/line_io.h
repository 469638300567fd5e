#pragma once
// Reads, writes and waits on a line's descriptors. Reads and writes never block:
// a descriptor the BBS handed over may be in blocking mode, and the driver must
// not change the mode of a descriptor it shares, so each call asks poll first.
// Every wait is a poll that also ends when a signal arrives.

#include <cstddef>
#include <cstdint>

namespace nodeguard::host {

// What one read or write did.
struct LineTransfer {
  enum class Outcome { kMoved, kNotReady, kHungUp };
  Outcome outcome = Outcome::kNotReady;
  std::size_t count = 0;
};

// Reads what is there now, up to room bytes. The end of input (read returning
// 0) and every read error are a hang-up.
LineTransfer ReadNow(int fd, std::uint8_t* into, std::size_t room);

// Writes what the line takes now. EPIPE, EIO, ECONNRESET and every other write
// error are a hang-up. A socket is written without SIGPIPE.
LineTransfer WriteNow(int fd, bool socket, const std::uint8_t* bytes, std::size_t count);

// How a wait ended.
enum class WaitEnd { kReady, kSignal, kTimeout };

// Waits until fd has one of the poll events (a hang-up or error counts as
// ready), a signal arrives, or timeoutMs passes (-1: no time limit).
WaitEnd WaitForLine(int fd, short events, int timeoutMs);

// The poll events of fd right now, hang-up bits included; 0 when none.
short LineEventsNow(int fd, short events);

}  // namespace nodeguard::host
