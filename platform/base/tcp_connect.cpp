/*
 * Looks a host up and tries its addresses in the order given until one connects, all against a
 * single deadline. Each attempt connects without blocking and waits in poll, so that the deadline
 * and the signal rule can end it; a connected socket is then set back to blocking.
 */
#include "platform/base/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/base/system_calls.h"

namespace nodeguard::host {
namespace {

using Clock = std::chrono::steady_clock;

struct AddressListFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// One address tried until `giveUp`; 0, or the errno of the failure.
int TryAddress(const addrinfo& address, Clock::time_point giveUp, SignalRule rule, UniqueFd& fd) {
  fd.Reset(Sys().Socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                        address.ai_protocol));
  if (!fd) return errno;
  if (Sys().Connect(fd.Get(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return errno;
    for (;;) {
      // Worked out anew each turn, so signals cannot stretch the wait. Rounded up: 0.4 ms left
      // becomes 1, where rounding down would give up early. A poll that runs out returns 0 and
      // ends here on the next turn.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now()).count();
      if (left <= 0) return ETIMEDOUT;
      pollfd entry{fd.Get(), POLLOUT, 0};
      const int ready = Sys().Poll(&entry, 1, static_cast<int>(left));
      if (ready > 0) break;
      if (ready < 0 && (errno != EINTR || !rule())) return errno;
    }
    // Writable means only that the attempt is over; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    if (Sys().GetSockOpt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    if (error != 0) return error;
  }
  // The door reads and writes its line as a blocking socket; lockbanr sends with
  // MSG_DONTWAIT whatever the mode.
  const int flags = Sys().Fcntl(fd.Get(), F_GETFL, 0);
  if (flags < 0 || Sys().Fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

}  // namespace

UniqueFd ConnectTcp(const std::string& host, int port, int timeoutMs, SignalRule rule,
                    std::string& why) {
  // Fixed before the lookup, so the time that takes counts too, and later addresses get what
  // earlier ones left.
  const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0) {
    why = std::string("cannot find ") + host + ": " + ::gai_strerror(error);
    return UniqueFd();
  }
  const std::unique_ptr<addrinfo, AddressListFree> addresses(found);
  int error = 0;
  for (const addrinfo* address = found; address; address = address->ai_next) {
    UniqueFd fd;
    error = TryAddress(*address, giveUp, rule, fd);
    if (error == 0) return fd;
  }
  // Speaks for the last address tried; a `timeoutMs` of 5000 reads "no answer within 5 s".
  why = error == ETIMEDOUT ? "no answer within " + std::to_string(timeoutMs / 1000) + " s"
                           : std::strerror(error);
  return UniqueFd();
}

}  // namespace nodeguard::host
