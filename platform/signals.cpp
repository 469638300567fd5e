#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <utility>

#include "common/program_end.h"

namespace nodeguard::host {
namespace {

std::atomic<int> interrupts{0};
std::atomic<int> terminateSignal{0};
std::atomic<int> hangups{0};
int wakePipe[2] = {-1, -1};
std::function<bool()> hangupTaker;

void OnSignal(int number) {
  const int saved = errno;
  if (number == SIGINT)
    interrupts.fetch_add(1);
  else if (number == SIGHUP)
    hangups.fetch_add(1);
  else
    terminateSignal.store(number);
  if (wakePipe[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const auto n = write(wakePipe[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

void InstallSignalHandlers() {
  if (wakePipe[0] < 0 && pipe(wakePipe) == 0) {
    for (const int fd : wakePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool TakeInterrupt() {
  int pending = interrupts.load();
  while (pending > 0)
    if (interrupts.compare_exchange_weak(pending, pending - 1)) return true;
  return false;
}

void CheckTermination() {
  if (const int number = terminateSignal.load()) EndProgram(128 + number);
  while (hangups.load() > 0) {
    hangups.fetch_sub(1);
    if (!hangupTaker || !hangupTaker()) EndProgram(128 + SIGHUP);
  }
}

void SetHangupTaker(std::function<bool()> taker) { hangupTaker = std::move(taker); }

int SignalWakeFd() { return wakePipe[0]; }

void DrainSignalWake() {
  char bytes[64];
  if (wakePipe[0] >= 0)
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace nodeguard::host
