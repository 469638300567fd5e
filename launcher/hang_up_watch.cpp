/*
 * Polls the line with a zero timeout and remembers a hang-up, so later calls answer true without
 * asking the host again.
 */
#include "launcher/hang_up_watch.h"

#include "platform/base/retry.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {

bool HangUpWatch::HungUp() {
  if (hungUp_ || fd_ < 0) return hungUp_;
  pollfd entry = Entry();
  if (host::RetryAfterSignal(host::RetryAtOnce, [&] { return host::Sys().Poll(&entry, 1, 0); }) > 0)
    hungUp_ = (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  return hungUp_;
}

}  // namespace nodeguard::launcher
