#include "launcher/lock/lock_watch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "launcher/base/messages.h"
#include "launcher/base/mount_facts.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {

using Clock = std::chrono::steady_clock;

struct LockWatch::State {
  int fd = -1;  // the watch's own descriptor of the lock's open file
  SteadyNow now;
  std::chrono::milliseconds limit{0};
  std::chrono::seconds lease{0};
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stop = false;
  bool done = false;
  bool wanted = false;              // a check is asked for now
  Clock::time_point confirmed;      // when the last confirming check began
  std::uint64_t checksBegun = 0;    // the number of the last check begun
  std::uint64_t lastConfirming = 0; // the number of the last check that confirmed it
  std::optional<std::string> refused;
};

namespace {

using host::RetryAtOnce;
using host::Sys;

// One try at the lock on the watch's own descriptor: the same open file, so the
// server sees the holder's own lock asked for again.
int CheckOnce(int fd) {
  const int result =
      host::RetryAfterSignal(RetryAtOnce, [fd] { return Sys().Flock(fd, LOCK_EX | LOCK_NB); });
  return result == 0 ? 0 : errno;
}

void Watch(const std::shared_ptr<LockWatch::State>& state) {
  std::unique_lock hold(state->mutex);
  while (!state->stop) {
    const Clock::time_point began = state->now();
    const std::uint64_t number = ++state->checksBegun;
    state->wanted = false;
    hold.unlock();
    const int error = CheckOnce(state->fd);
    hold.lock();
    if (error == 0) {
      state->confirmed = began;
      state->lastConfirming = number;
    } else {
      state->refused = error == EWOULDBLOCK
                           ? std::string("the server gave it to another host")
                           : "the server refused it: " + ErrorText(error);
    }
    state->changed.notify_all();
    if (state->refused) break;
    state->changed.wait_for(hold, kLockCheckInterval,
                            [&] { return state->stop || state->wanted; });
  }
  // Closing only this descriptor leaves the lock to the holder's own.
  hold.unlock();
  Sys().Close(state->fd);
  hold.lock();
  state->done = true;
  state->changed.notify_all();
}

}  // namespace

std::chrono::milliseconds UnconfirmedLimit(std::chrono::seconds lease,
                                           std::chrono::milliseconds grace) {
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(lease) - grace -
                     2 * kLockCheckInterval;
  return std::max(limit, kLockCheckInterval);
}

std::unique_ptr<LockWatch> LockWatch::Start(int lockFd, std::chrono::milliseconds grace,
                                            SteadyNow now) {
  if (!OnNfs(lockFd)) return nullptr;
  auto state = std::make_shared<State>();
  state->now = std::move(now);
  state->lease = LeaseOfDescriptor(lockFd).value_or(kShortestLease);
  state->limit = UnconfirmedLimit(state->lease, grace);
  state->confirmed = state->now();
  state->fd = Sys().Fcntl(lockFd, F_DUPFD_CLOEXEC, 0);
  if (state->fd < 0) {
    Say("cannot watch the door's lock: " + ErrorText(errno));
    return nullptr;
  }
  try {
    std::thread(Watch, state).detach();
  } catch (const std::system_error& error) {
    Sys().Close(state->fd);
    Say(std::string("cannot watch the door's lock: ") + error.what());
    return nullptr;
  }
  return std::unique_ptr<LockWatch>(new LockWatch(std::move(state)));
}

LockWatch::~LockWatch() {
  std::unique_lock hold(state_->mutex);
  state_->stop = true;
  state_->changed.notify_all();
  // A check that waits on a server that does not answer is left to end with the
  // process; any other ends at once.
  state_->changed.wait_for(hold, 2 * kLockCheckInterval, [&] { return state_->done; });
}

std::optional<std::string> LockWatch::Lost() const {
  std::lock_guard hold(state_->mutex);
  if (state_->refused) return state_->refused;
  const auto unconfirmed = state_->now() - state_->confirmed;
  if (unconfirmed <= state_->limit) return std::nullopt;
  return "the server has not confirmed it for " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(unconfirmed).count()) +
         " s, and its lease is " + std::to_string(state_->lease.count()) + " s";
}

std::optional<EndCause> LockWatch::Cause() {
  auto why = Lost();
  if (!why) return std::nullopt;
  return EndCause{EndCause::Kind::kLockLost, 0, std::move(*why)};
}

bool LockWatch::ConfirmNow() const {
  std::unique_lock hold(state_->mutex);
  const std::uint64_t after = state_->checksBegun;
  state_->wanted = true;
  state_->changed.notify_all();
  for (;;) {
    if (state_->refused || state_->done) return false;
    // A check begun after the call confirmed the lock as it is now.
    if (state_->lastConfirming > after) return true;
    hold.unlock();
    const bool lost = Lost().has_value();
    hold.lock();
    if (lost) return false;
    state_->changed.wait_for(hold, std::chrono::milliseconds(50));
  }
}

}  // namespace nodeguard::launcher
