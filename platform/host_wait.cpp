#include "platform/host_wait.h"

#include <vector>

#include "platform/base/read_write_all.h"
#include "platform/base/system_calls.h"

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
  for (;;) {
    const WriteAllResult written = WriteAll(fd, bytes, ActOnInterruption);
    if (written.complete) return;
    if (written.error != EAGAIN && written.error != EWOULDBLOCK) return;
    bytes.remove_prefix(written.written);
    if (WaitCutShort()) return;
    pollfd entry{fd, POLLOUT, 0};
    if (WaitForEvents(&entry, 1, Ending() ? kEndingWriteWaitMs : -1) == WaitEnd::kTimeout) return;
  }
}

}  // namespace nodeguard::host
