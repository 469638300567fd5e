#include "platform/host_clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/signals.h"

namespace nodeguard::host {
namespace {

// The longest idle wait. Keys, arrivals on the line, hang-ups on sockets and
// pseudo-terminals and signals all end a wait at once; the bound only limits how
// late a dropped DCD on a serial line, which wakes no poll, is seen.
constexpr int kIdleWaitMaxMs = 50;

// Milliseconds to just past the next whole second: the key wait counts whole
// seconds, so waking there sees the due second at once.
int MsToNextSecond() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int>((999'999'999 - now.tv_nsec) / 1'000'000) + 1;
}

// Polls the descriptors; a signal's wake byte is taken out so the next wait blocks again.
void PollAll(std::vector<pollfd>& fds, int timeoutMs) {
  int n;
  do n = poll(fds.data(), fds.size(), timeoutMs);
  while (n < 0 && errno == EINTR);
  if (n > 0 && !fds.empty() && (fds[0].revents & POLLIN)) DrainSignalWake();
}

}  // namespace

TimeOfDay LocalTimeOfDay(long long seconds, long nanoseconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&when, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(nanoseconds / 10'000'000)};
}

HostClock::HostClock(IdleHooks hooks) : hooks_(std::move(hooks)) {}

TimeOfDay HostClock::Now() {
  CheckTermination();
  IdleWait();
  CheckTermination();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return LocalTimeOfDay(now.tv_sec, now.tv_nsec);
}

void HostClock::PauseMs(unsigned milliseconds) {
  CheckTermination();
  if (hooks_.flushHeld) hooks_.flushHeld();
  using Steady = std::chrono::steady_clock;
  const auto end = Steady::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - Steady::now()).count();
    if (left <= 0) return;
    std::vector<pollfd> fds{{SignalWakeFd(), POLLIN, 0}};
    PollAll(fds, static_cast<int>(left));
    CheckTermination();
  }
}

void HostClock::IdleWait() {
  if (hooks_.inputReady && hooks_.inputReady()) return;
  if (hooks_.flushHeld) hooks_.flushHeld();
  std::vector<pollfd> fds{{SignalWakeFd(), POLLIN, 0}};
  if (hooks_.addWaitDescriptors) hooks_.addWaitDescriptors(fds);
  PollAll(fds, std::min(kIdleWaitMaxMs, MsToNextSecond()));
}

}  // namespace nodeguard::host
