#include "launcher/status/status_gathering.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nodeguard::launcher {
namespace {

using namespace std::chrono_literals;

// Doors whose name starts with "silent" never answer, as on a server that does not:
// their threads wait for ever (the test's process ends them).
StatusFacts GatherOrHang(const std::string& doorDir) {
  if (doorDir.starts_with("silent")) {
    // Never destroyed: the threads still wait on them when the process ends.
    static auto* mutex = new std::mutex;
    static auto* never = new std::condition_variable;
    std::unique_lock hold(*mutex);
    never->wait(hold, [] { return false; });
  }
  StatusFacts facts;
  facts.doorDir = doorDir;
  return facts;
}

// Every door in the order given: its name when it answered, "-" when it did not.
std::vector<std::string> GatherAll(StatusGathering& gathering) {
  std::vector<std::string> doors;
  while (!gathering.Done()) {
    for (const auto& facts : gathering.NextReady()) doors.push_back(facts ? facts->doorDir : "-");
  }
  return doors;
}

TEST(StatusGathering, EveryDoorInOrder) {
  std::vector<std::string> doorDirs;
  for (int n = 0; n < 300; ++n) doorDirs.push_back("door" + std::to_string(n));
  StatusGathering gathering(doorDirs, 60s, GatherOrHang);
  EXPECT_EQ(GatherAll(gathering), doorDirs);
  EXPECT_TRUE(gathering.AllAnswered());
}

// Far more silent doors than the threads first started, and the doors after them
// still answer before the deadline: a silent door's thread is replaced.
TEST(StatusGathering, SilentDoorsHoldUpNoOtherDoor) {
  std::vector<std::string> doorDirs;
  std::vector<std::string> expected;
  for (int n = 0; n < 100; ++n) {
    const bool silent = n % 2 == 0;
    doorDirs.push_back((silent ? "silent" : "door") + std::to_string(n));
    expected.push_back(silent ? "-" : doorDirs.back());
  }
  doorDirs.push_back("last");
  expected.push_back("last");
  StatusGathering gathering(doorDirs, 2s, GatherOrHang);
  EXPECT_EQ(GatherAll(gathering), expected);
  EXPECT_FALSE(gathering.AllAnswered());
}

}  // namespace
}  // namespace nodeguard::launcher
