/*
 * Turns one read or write attempt on a line into moved, not ready or hung up. Sockets and
 * descriptors in non-blocking mode go straight to the system call; for others a poll with zero
 * timeout decides first whether to make it. Result then judges the return value together with
 * errno, so it must directly follow the call.
 */
#include "platform/line_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/system_calls.h"
#include "platform/host_wait.h"

namespace nodeguard::host {
namespace {

constexpr short kTroubleEvents = POLLHUP | POLLERR | POLLNVAL;
// A blocking descriptor that poll calls writable may still have room for only a
// few bytes; small writes keep the part that could block short.
constexpr std::size_t kSharedWriteChunk = 256;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

LineTransfer Result(ssize_t n) {
  LineTransfer transfer;
  if (n > 0) {
    transfer.outcome = LineTransfer::Outcome::kMoved;
    transfer.count = static_cast<std::size_t>(n);
  } else if (n == 0 || !WouldBlock(errno)) {
    transfer.outcome = LineTransfer::Outcome::kHungUp;
  }
  return transfer;
}

}  // namespace

// A failed poll also gives 0, so callers treat it as not ready.
short LineEventsNow(int fd, short events) {
  pollfd entry{fd, events, 0};
  const int result = RetryAfterSignal(ActOnInterruption, [&] { return Sys().Poll(&entry, 1, 0); });
  return result > 0 ? entry.revents : 0;
}

LineTransfer ReadNow(const LineFd& line, std::uint8_t* into, std::size_t room) {
  // A zero-length read could return 0, which Result would take for a hang-up.
  if (room == 0) return {};
  // Trouble bits let the read go ahead, so its own result tells remaining bytes from a hang-up.
  if (!line.socket && !line.nonBlocking &&
      (LineEventsNow(line.fd, POLLIN) & (POLLIN | kTroubleEvents)) == 0)
    return {};
  return Result(RetryAfterSignal(ActOnInterruption, [&] {
    return line.socket ? Sys().Recv(line.fd, into, room, MSG_DONTWAIT)
                       : Sys().Read(line.fd, into, room);
  }));
}

LineTransfer WriteNow(const LineFd& line, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return {LineTransfer::Outcome::kMoved, 0};
  if (!line.socket && !line.nonBlocking) {
    const short events = LineEventsNow(line.fd, POLLOUT);
    if (events & (POLLERR | POLLNVAL)) return {LineTransfer::Outcome::kHungUp, 0};
    if (!(events & (POLLOUT | POLLHUP))) return {};
    // Of 1000 bytes at most 256 go now; the caller continues from the returned count.
    count = std::min(count, kSharedWriteChunk);
  }
  const ssize_t n = RetryAfterSignal(ActOnInterruption, [&] {
    return line.socket ? Sys().Send(line.fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL)
                       : Sys().Write(line.fd, bytes, count);
  });
  // Caught before Result, where 0 means end of input.
  if (n == 0) return {LineTransfer::Outcome::kNotReady, 0};
  return Result(n);
}

}  // namespace nodeguard::host
