#include "launcher/base/signal_watch.h"

#include <poll.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <vector>

#include "launcher/base/messages.h"
#include "platform/base/ending_signals.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

bool IgnoredAtStart(int number) {
  struct sigaction current {};
  return ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

SignalWatch::SignalWatch() {
  sigset_t watched;
  sigemptyset(&watched);
  // SIGXFSZ ends lockdoor like the others: it writes nothing that could meet
  // the file-size limit but the lock record, and that must not end it silently.
  host::ForEachEndingSignal([&watched](int number) {
    if (!IgnoredAtStart(number)) sigaddset(&watched, number);
  });
  if (!IgnoredAtStart(SIGXFSZ)) sigaddset(&watched, SIGXFSZ);
  sigaddset(&watched, SIGCHLD);

  // With SIGCHLD ignored the kernel would reap the children before lockdoor could.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  ::sigaction(SIGCHLD, &defaults, &startChild_);
  struct sigaction ignore = defaults;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &startPipe_);

  sigset_t blocked = watched;
  sigaddset(&blocked, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &blocked, &startMask_);
  fd_.Reset(host::Sys().SignalFd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd_) Say("cannot watch signals: " + ErrorText(errno));
}

void SignalWatch::Wait(int timeoutMs, std::span<pollfd> also) {
  // An interrupted poll returns as a timeout would: every caller looks again.
  std::vector<pollfd> entries{pollfd{fd_.Get(), POLLIN, 0}};
  entries.insert(entries.end(), also.begin(), also.end());
  const int ready = host::Sys().Poll(entries.data(), entries.size(), timeoutMs);
  for (std::size_t i = 0; i < also.size(); ++i) also[i].revents = ready > 0 ? entries[i + 1].revents : 0;
  if (ready > 0 && (entries[0].revents & POLLIN) != 0) TakeArrived();
}

void SignalWatch::TakeArrived() {
  signalfd_siginfo info;
  while (host::Sys().Read(fd_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    const int number = static_cast<int>(info.ssi_signo);
    if (number != SIGCHLD && !endSignal_) endSignal_ = number;
  }
}

void SignalWatch::RestoreInChild() const {
  ::sigaction(SIGPIPE, &startPipe_, nullptr);
  ::sigaction(SIGCHLD, &startChild_, nullptr);
  ::sigprocmask(SIG_SETMASK, &startMask_, nullptr);
}

}  // namespace nodeguard::launcher
