/*
 * Writes a line's held bytes in order until none are left, the time limit passes, the wait is cut
 * short or the line has hung up. Unsent bytes stay held for the next call, and stallSince_ lives
 * on between calls, so many short waits with no byte taken add up to one stall.
 */
#include "platform/line_transmit.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/base/system_calls.h"
#include "platform/host_clock.h"
#include "platform/host_wait.h"

namespace nodeguard::host {

bool LineTransmit::Write(const LineFd& out, long long limitMs, bool& hungUp) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
  std::size_t sent = 0;
  bool wrote = false;
  while (sent < held_.size() && !hungUp) {
    const LineTransfer transfer = WriteNow(out, held_.data() + sent, held_.size() - sent);
    if (transfer.outcome == LineTransfer::Outcome::kMoved) {
      sent += transfer.count;
      stallSince_ = -1;
      wrote = true;
      continue;
    }
    if (transfer.outcome == LineTransfer::Outcome::kHungUp) {
      hungUp = true;
      break;
    }
    // The far side takes nothing now. A clock set back restarts the count.
    const long long now = WallClockMs();
    if (stallSince_ < 0 || now < stallSince_) stallSince_ = now;
    long long left = kStallMs - (now - stallSince_);
    if (left <= 0) {
      hungUp = true;  // a caller who takes nothing for two minutes is gone
      break;
    }
    if (limitMs >= 0) {
      // Rounded up, so 0.4 ms left still waits 1 ms; with a limit of 0 the loop ends here after
      // the first refused write.
      left = std::min<long long>(left, std::chrono::ceil<std::chrono::milliseconds>(
                                           deadline - Steady::now()).count());
      if (left <= 0) break;
    }
    if (WaitCutShort()) break;
    pollfd entry{out.fd, POLLOUT, 0};
    WaitForEvents(&entry, 1, static_cast<int>(left));
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(sent));
  if (hungUp) held_.clear();
  return wrote;
}

void DrainTerminal(int fd) {
  // Only an interrupted drain is tried again; any other failure ends the wait as success does.
  while (Sys().TcDrain(fd) != 0 && errno == EINTR) {
    ActOnSignals();
    if (BreakPending() || Ending()) return;
  }
}

}  // namespace nodeguard::host
