#include "platform/line_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"

namespace nodeguard::host {
namespace {

constexpr short kTroubleEvents = POLLHUP | POLLERR | POLLNVAL;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

short LineEventsNow(int fd, short events) {
  pollfd entry{fd, events, 0};
  int result;
  do {
    result = poll(&entry, 1, 0);
  } while (result < 0 && errno == EINTR);
  return result > 0 ? entry.revents : 0;
}

LineTransfer ReadNow(int fd, std::uint8_t* into, std::size_t room) {
  LineTransfer transfer;
  if (room == 0 || LineEventsNow(fd, POLLIN) == 0) return transfer;
  ssize_t n;
  do {
    n = read(fd, into, room);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    transfer.outcome = LineTransfer::Outcome::kMoved;
    transfer.count = static_cast<std::size_t>(n);
  } else if (n == 0 || !WouldBlock(errno)) {
    transfer.outcome = LineTransfer::Outcome::kHungUp;
  }
  return transfer;
}

LineTransfer WriteNow(int fd, bool socket, const std::uint8_t* bytes, std::size_t count) {
  LineTransfer transfer;
  const short events = LineEventsNow(fd, POLLOUT);
  if (events & kTroubleEvents & ~POLLHUP) {
    transfer.outcome = LineTransfer::Outcome::kHungUp;
    return transfer;
  }
  if (count == 0 || !(events & (POLLOUT | POLLHUP))) return transfer;
  ssize_t n;
  do {
    n = socket ? send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT) : write(fd, bytes, count);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    transfer.outcome = LineTransfer::Outcome::kMoved;
    transfer.count = static_cast<std::size_t>(n);
  } else if (!WouldBlock(errno)) {
    transfer.outcome = LineTransfer::Outcome::kHungUp;
  }
  return transfer;
}

WaitEnd WaitForLine(int fd, short events, int timeoutMs) {
  pollfd entries[2] = {{fd, events, 0}, {SignalWakeFd(), POLLIN, 0}};
  const int result = poll(entries, 2, timeoutMs);
  if (result < 0) return errno == EINTR ? WaitEnd::kSignal : WaitEnd::kReady;
  if (result == 0) return WaitEnd::kTimeout;
  if (entries[0].revents != 0) return WaitEnd::kReady;
  return WaitEnd::kSignal;
}

}  // namespace nodeguard::host
