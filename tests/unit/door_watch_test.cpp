// The watch a losing node keeps over the door's directory: what makes it look
// again (the marker in any spelling, the lock file closed or removed) and what does
// not (the holder's record written or emptied, other files of the door).
#include "launcher/marker/door_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/lock/door_lock.h"
#include "tests/support/temp_directory.h"

namespace nodeguard::launcher {
namespace {

namespace fs = std::filesystem;

class DoorWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = fs::current_path();
    fs::current_path(root_.Path());
    lockFd_ = ::open(std::string(kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    ASSERT_GE(lockFd_, 0);
  }
  void TearDown() override {
    if (lockFd_ >= 0) ::close(lockFd_);
    fs::current_path(before_);
  }
  // What the watch has seen since the last call: whether to look again, and the
  // entries made.
  bool Take(DoorWatch& watch) {
    made_.clear();
    return watch.Take([this](std::string_view name) { made_.emplace_back(name); });
  }
  static void Write(const std::string& name, const std::string& bytes) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  testing::TempDirectory root_;
  fs::path before_;
  int lockFd_ = -1;
  std::vector<std::string> made_;
};

TEST_F(DoorWatchTest, TheHoldersRecordWrittenOrEmptiedIsNoCauseToLookAgain) {
  DoorWatch watch;
  ASSERT_TRUE(watch.Active());
  const std::string record = "pid 42\n";
  ASSERT_EQ(::ftruncate(lockFd_, 0), 0);
  ASSERT_EQ(::pwrite(lockFd_, record.data(), record.size(), 0), static_cast<ssize_t>(record.size()));
  EXPECT_FALSE(Take(watch));
  ASSERT_EQ(::ftruncate(lockFd_, 0), 0);
  EXPECT_FALSE(Take(watch));
  EXPECT_TRUE(made_.empty());
}

TEST_F(DoorWatchTest, TheLockFileClosedOrRemovedIsACauseToLookAgain) {
  DoorWatch watch;
  ::close(lockFd_);
  lockFd_ = -1;
  EXPECT_TRUE(Take(watch));
  ASSERT_EQ(::unlink(std::string(kLockName).c_str()), 0);
  EXPECT_TRUE(Take(watch));
}

TEST_F(DoorWatchTest, TheMarkerInAnySpellingIsACauseToLookAgainOtherFilesAreNot) {
  DoorWatch watch;
  Write("SCORES.DAT", "1000\r\n");
  EXPECT_FALSE(Take(watch));
  EXPECT_EQ(made_, std::vector<std::string>{"SCORES.DAT"});
  Write("NODELOCK.DAT", "John Smith\r\nThe BBS\r\n");
  EXPECT_TRUE(Take(watch));
  EXPECT_EQ(made_, std::vector<std::string>{"NODELOCK.DAT"});
  Write("nodelock.dat", "Jane Doe\r\nThe BBS\r\n");
  EXPECT_TRUE(Take(watch));
  EXPECT_EQ(made_, std::vector<std::string>{"nodelock.dat"});
  EXPECT_FALSE(Take(watch));  // nothing new
}

TEST_F(DoorWatchTest, AClosedWatchSeesNothingAndHasNoDescriptor) {
  DoorWatch watch;
  watch.Close();
  EXPECT_FALSE(watch.Active());
  EXPECT_EQ(watch.Entry().fd, -1);
  Write("NODELOCK.DAT", "John Smith\r\nThe BBS\r\n");
  EXPECT_FALSE(Take(watch));
}

}  // namespace
}  // namespace nodeguard::launcher
