#include "launcher/status/status_gathering.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace nodeguard::launcher {

using Clock = std::chrono::steady_clock;

namespace {

// The threads started at once: on a local file system a door's look takes some
// 20 µs, and more threads would cost more to start than they save.
constexpr std::size_t kFirstWorkers = 4;
// How often the run looks for threads held up, and how long on one door is held
// up: a door on a server that answers takes a few round trips.
constexpr std::chrono::milliseconds kLookEvery{10};
constexpr std::chrono::milliseconds kHeldUp{10};

}  // namespace

struct StatusGathering::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> doorDirs;
  std::vector<std::optional<StatusFacts>> facts;
  std::size_t taken = 0;   // the doors that a thread has taken
  std::size_t wanted = 0;  // the door the run waits for
  std::size_t starting = 0;  // threads started that have not yet looked for a door
  // For each thread: since when it has been on its door, nothing between doors.
  std::vector<std::optional<Clock::time_point>> busySince;
  Clock::time_point deadline;
  StatusGathering::Gather gather;
};

namespace {

using Shared = StatusGathering::Shared;

// One thread: takes the next door nobody has taken, until none is left.
void Work(const std::shared_ptr<Shared>& shared, std::size_t slot) {
  std::unique_lock hold(shared->mutex);
  --shared->starting;
  while (shared->taken < shared->doorDirs.size()) {
    const std::size_t index = shared->taken++;
    shared->busySince[slot] = Clock::now();
    hold.unlock();
    StatusFacts facts = shared->gather(shared->doorDirs[index]);
    hold.lock();
    shared->facts[index] = std::move(facts);
    shared->busySince[slot].reset();
    if (index == shared->wanted) shared->changed.notify_all();
  }
}

// Starts a thread (the mutex held); false when the system has none to give.
bool StartWorker(const std::shared_ptr<Shared>& shared) {
  const std::size_t slot = shared->busySince.size();
  shared->busySince.emplace_back();
  ++shared->starting;
  try {
    std::thread([shared, slot] { Work(shared, slot); }).detach();
    return true;
  } catch (const std::system_error&) {
    shared->busySince.pop_back();
    --shared->starting;
    return false;
  }
}

// One more thread for each thread held up on its door, while doors are left for
// threads that have not yet started: every look the held-up ones double, so that even a run whose first
// hundreds of doors are on a silent server reaches the others within a few looks.
void AddWorkersForHeldUp(const std::shared_ptr<Shared>& shared, Clock::time_point now) {
  const auto heldUp = static_cast<std::size_t>(
      std::ranges::count_if(shared->busySince, [now](const auto& since) {
        return since && now - *since >= kHeldUp;
      }));
  const std::size_t untaken = shared->doorDirs.size() - shared->taken;
  const std::size_t left = untaken > shared->starting ? untaken - shared->starting : 0;
  for (std::size_t n = std::min(heldUp, left); n > 0; --n) {
    if (!StartWorker(shared)) return;
  }
}

}  // namespace

StatusGathering::StatusGathering(std::vector<std::string> doorDirs,
                                 std::chrono::milliseconds deadline, Gather gather)
    : shared_(std::make_shared<Shared>()), count_(doorDirs.size()) {
  shared_->deadline = Clock::now() + deadline;
  shared_->gather = std::move(gather);
  shared_->facts.resize(count_);
  shared_->doorDirs = std::move(doorDirs);
  std::lock_guard hold(shared_->mutex);
  for (std::size_t n = std::min(count_, kFirstWorkers); n > 0; --n) {
    if (!StartWorker(shared_)) break;
  }
  onThisThread_ = shared_->busySince.empty();
}

std::vector<std::optional<StatusFacts>> StatusGathering::NextReady() {
  std::vector<std::optional<StatusFacts>> ready;
  if (onThisThread_) {
    ready.emplace_back(shared_->gather(shared_->doorDirs[next_++]));
    return ready;
  }
  std::unique_lock hold(shared_->mutex);
  for (;;) {
    while (next_ < count_ && shared_->facts[next_]) ready.push_back(std::move(shared_->facts[next_++]));
    if (!ready.empty()) return ready;
    const Clock::time_point now = Clock::now();
    if (now >= shared_->deadline) {
      // Every door left: those that came after the one without an answer as they came.
      for (; next_ < count_; ++next_) {
        ready.push_back(std::move(shared_->facts[next_]));
      }
      allAnswered_ = false;
      return ready;
    }
    AddWorkersForHeldUp(shared_, now);
    shared_->wanted = next_;
    shared_->changed.wait_until(hold, std::min(shared_->deadline, now + kLookEvery));
  }
}

}  // namespace nodeguard::launcher
