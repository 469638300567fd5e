#include "launcher/lock/lock_probe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace nodeguard::launcher {
namespace {

class LockProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    dirFd_ = ::open(dir_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd_, 0);
  }
  void TearDown() override {
    ::unlinkat(dirFd_, "lock", 0);
    ::close(dirFd_);
    ::rmdir(dir_);
  }

  char dir_[32] = "/tmp/nodeguard-probe-XXXXXX";
  int dirFd_ = -1;
};

// On a local file system a flock(2) lock is no byte-range lock: the probe cannot see
// it, and says so by the file system's kind; /proc/locks is the answer there.
TEST_F(LockProbeTest, ALocalLockIsNotTheProbes) {
  const int fd = ::openat(dirFd_, "lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const LockProbe probe = ProbeLock(dirFd_, "lock");
  EXPECT_FALSE(probe.networked);
  EXPECT_EQ(probe.answer, LockProbe::Answer::kFree);
  ::close(fd);
}

TEST_F(LockProbeTest, WhatCannotBeAskedSaysWhy) {
  const LockProbe missing = ProbeLock(dirFd_, "lock");
  EXPECT_EQ(missing.answer, LockProbe::Answer::kUnknown);
  EXPECT_EQ(missing.problem, "cannot open lock: No such file or directory");
  ASSERT_EQ(::symlinkat("elsewhere", dirFd_, "lock"), 0);
  const LockProbe link = ProbeLock(dirFd_, "lock");
  EXPECT_EQ(link.answer, LockProbe::Answer::kUnknown);
  EXPECT_NE(link.problem.find("cannot open lock"), std::string::npos);
}

}  // namespace
}  // namespace nodeguard::launcher
