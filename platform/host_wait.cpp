#include "platform/host_wait.h"

#include <vector>

#include "platform/system_calls.h"

namespace nodeguard::host {
namespace {

constexpr int kEndingWriteWaitMs = 2000;

}  // namespace

WaitEnd WaitForEvents(pollfd* entries, std::size_t count, int timeoutMs) {
  // The wake descriptor goes first, so that a signal is seen even when the
  // descriptors waited on are ready at the same moment.
  std::vector<pollfd> all;
  all.reserve(count + 1);
  all.push_back(pollfd{SignalWakeFd(), POLLIN, 0});
  for (std::size_t i = 0; i < count; ++i) all.push_back(pollfd{entries[i].fd, entries[i].events, 0});
  const int result = Sys().Poll(all.data(), all.size(), timeoutMs);
  for (std::size_t i = 0; i < count; ++i) entries[i].revents = all[i + 1].revents;
  if (result < 0) {
    if (errno != EINTR) return WaitEnd::kReady;  // nothing to wait on; the waiter looks again
    ActOnSignals();
    return WaitEnd::kSignal;
  }
  if (result == 0) return WaitEnd::kTimeout;
  if (all[0].revents & POLLIN) {
    ActOnSignals();
    if (result == 1) return WaitEnd::kSignal;
  }
  return WaitEnd::kReady;
}

void WriteAllWaiting(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n =
        RetryAfterSignal([&] { return Sys().Write(fd, bytes.data(), bytes.size()); });
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
    if (BreakPending() || (Ending() && SignalReceived())) return;
    pollfd entry{fd, POLLOUT, 0};
    if (WaitForEvents(&entry, 1, Ending() ? kEndingWriteWaitMs : -1) == WaitEnd::kTimeout) return;
  }
}

bool SetTerminalSettings(int fd, const termios& settings) {
  int result;
  do {
    result = Sys().TcSetAttr(fd, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace nodeguard::host
