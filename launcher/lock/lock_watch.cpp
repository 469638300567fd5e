#include "launcher/lock/lock_watch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/base/host_name.h"
#include "launcher/base/messages.h"
#include "launcher/base/mount_facts.h"
#include "launcher/lock/door_lock.h"
#include "launcher/lock/record_holder.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {

using Clock = std::chrono::steady_clock;

struct LockWatch::State {
  SteadyNow now;
  std::string mountPoint;
  // The server's replies to this host as last counted, and when they last grew.
  mutable std::optional<std::uint64_t> replies;
  mutable Clock::time_point heard;
  std::chrono::milliseconds limit{0};
  std::chrono::seconds lease{0};
  std::string hostName;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stop = false;
  int running = 0;                  // the checks' threads not yet over
  bool wanted = false;              // a confirmation is asked for now
  Clock::time_point confirmed;      // when the last confirmation began
  std::uint64_t checksBegun = 0;    // the number of the last confirmation begun
  std::uint64_t lastConfirming = 0; // the number of the last one that confirmed it
  std::optional<LockRecord> expected;
  std::optional<std::string> refused;
};

namespace {

using host::RetryAtOnce;
using host::Sys;

// Why a record that is not the holder's takes the lock from it.
std::string ForeignRecord(const RecordLook& look, const LockWatch::State& state) {
  if (!look.record) return "its record was emptied: another run has held it and given it back";
  const LockRecord& record = *look.record;
  switch (WhoseRecord(record, nullptr, state.hostName)) {
    case RecordHolder::kOtherHost:
      return "another host holds it now: " + (record.host.empty() ? "one that names no host"
                                                                    : record.host);
    case RecordHolder::kOtherRunHere:
      return "the server dropped it, and another node of this host holds it now (lockdoor "
             "process " + std::to_string(record.pid) + ")";
    case RecordHolder::kThisRun:
    case RecordHolder::kNotHere:
      break;
  }
  return SameNameCause(state.hostName);
}

// Ends a check's thread: its own descriptor closed, which leaves the lock to the
// holder's own.
void Finish(const std::shared_ptr<LockWatch::State>& state, int fd) {
  Sys().Close(fd);
  std::lock_guard hold(state->mutex);
  --state->running;
  state->changed.notify_all();
}

void Confirm(const std::shared_ptr<LockWatch::State>& state, int fd) {
  std::unique_lock hold(state->mutex);
  while (!state->stop && !state->refused) {
    const Clock::time_point began = state->now();
    const std::uint64_t number = ++state->checksBegun;
    const std::optional<LockRecord> expected = state->expected;
    state->wanted = false;
    hold.unlock();
    const RecordLook look = LookAtRecord(fd);
    // The server answered for the file, yet the holder's open file cannot read it:
    // the client has lost the open file's state, and the lock with it ("lost 1
    // locks" in the kernel's log), while it goes on taking the lock for held. The
    // file read through an open of its own tells whether the server answers at all.
    const RecordLook fresh =
        look.answered && look.error != 0 ? LookAtRecordAfresh(fd) : RecordLook{};
    hold.lock();
    if (look.error == 0) {
      if (!expected || (look.record && SameRun(*look.record, *expected))) {
        state->confirmed = began;
        state->lastConfirming = number;
      } else {
        state->refused = ForeignRecord(look, *state);
      }
    } else if (fresh.answered && fresh.error == 0) {
      state->refused = expected && fresh.record && !SameRun(*fresh.record, *expected)
                           ? ForeignRecord(fresh, *state)
                           : "this host's NFS client lost it: the server dropped it, most "
                             "likely because " + SameNameCause(state->hostName);
    }
    state->changed.notify_all();
    state->changed.wait_for(hold, kLockCheckInterval, [&] {
      return state->stop || state->wanted || state->refused.has_value();
    });
  }
  hold.unlock();
  Finish(state, fd);
}

// The lock asked for again on the same open file. A refusal is the server's word
// that another host has it. Any other failure says nothing: a soft mount's request
// that got no answer fails with EIO, and the confirmation counts the time.
void CheckTheLock(const std::shared_ptr<LockWatch::State>& state, int fd) {
  std::unique_lock hold(state->mutex);
  while (!state->stop && !state->refused) {
    hold.unlock();
    const int result =
        host::RetryAfterSignal(RetryAtOnce, [fd] { return Sys().Flock(fd, LOCK_EX | LOCK_NB); });
    const int error = result == 0 ? 0 : errno;
    hold.lock();
    if (error == EWOULDBLOCK) {
      state->refused = "the server gave it to another host";
      state->changed.notify_all();
      break;
    }
    state->changed.wait_for(hold, kLockCheckInterval,
                            [&] { return state->stop || state->refused.has_value(); });
  }
  hold.unlock();
  Finish(state, fd);
}

}  // namespace

std::chrono::milliseconds UnconfirmedLimit(std::chrono::seconds lease,
                                           std::chrono::milliseconds grace) {
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(lease) - grace -
                     kUnconfirmedSlack;
  return std::max(limit, kLockCheckInterval);
}

std::unique_ptr<LockWatch> LockWatch::Start(int lockFd, std::chrono::seconds lease,
                                            std::chrono::milliseconds grace,
                                            std::string mountPoint, SteadyNow now) {
  if (!OnNfs(lockFd)) return nullptr;
  auto state = std::make_shared<State>();
  state->now = std::move(now);
  state->mountPoint = std::move(mountPoint);
  state->replies = RepliesNow(state->mountPoint);
  state->lease = lease;
  state->limit = UnconfirmedLimit(state->lease, grace);
  state->hostName = HostName();
  state->confirmed = state->now();
  state->heard = state->confirmed;
  const int confirmFd = Sys().Fcntl(lockFd, F_DUPFD_CLOEXEC, 0);
  const int checkFd = confirmFd < 0 ? -1 : Sys().Fcntl(lockFd, F_DUPFD_CLOEXEC, 0);
  if (checkFd < 0) {
    Say("cannot watch the door's lock: " + ErrorText(errno));
    if (confirmFd >= 0) Sys().Close(confirmFd);
    return nullptr;
  }
  state->running = 2;
  try {
    std::thread(Confirm, state, confirmFd).detach();
  } catch (const std::system_error& error) {
    Sys().Close(confirmFd);
    Sys().Close(checkFd);
    Say(std::string("cannot watch the door's lock: ") + error.what());
    return nullptr;
  }
  try {
    std::thread(CheckTheLock, state, checkFd).detach();
  } catch (const std::system_error&) {
    // The confirmation alone still tells a lost lock by its record and its silence.
    Sys().Close(checkFd);
    std::lock_guard hold(state->mutex);
    --state->running;
  }
  return std::unique_ptr<LockWatch>(new LockWatch(std::move(state)));
}

LockWatch::~LockWatch() {
  std::unique_lock hold(state_->mutex);
  state_->stop = true;
  state_->changed.notify_all();
  // A check that waits on a server that does not answer is left to end with the
  // process; any other ends at once.
  state_->changed.wait_for(hold, 2 * kLockCheckInterval, [&] { return state_->running == 0; });
}

void LockWatch::Expect(const LockRecord& record) {
  std::lock_guard hold(state_->mutex);
  state_->expected = record;
}

std::optional<std::string> LockWatch::Lost() const {
  const std::optional<std::uint64_t> replies = RepliesNow(state_->mountPoint);
  std::lock_guard hold(state_->mutex);
  if (state_->refused) return state_->refused;
  const Clock::time_point now = state_->now();
  if (replies && replies != state_->replies) {
    state_->replies = replies;
    state_->heard = now;
  }
  const auto unconfirmed = now - std::max(state_->confirmed, state_->heard);
  if (unconfirmed <= state_->limit) return std::nullopt;
  return "the server has not answered for " +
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
    if (state_->refused) return false;
    // A confirmation begun after the call confirmed the lock as it is now.
    if (state_->lastConfirming > after) return true;
    hold.unlock();
    const bool lost = Lost().has_value();
    hold.lock();
    if (lost) return false;
    state_->changed.wait_for(hold, std::chrono::milliseconds(50));
  }
}

}  // namespace nodeguard::launcher
