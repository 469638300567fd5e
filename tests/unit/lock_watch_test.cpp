#include "launcher/base/mount_facts.h"
#include "launcher/lock/lock_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace nodeguard::launcher {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kMountInfo =
    "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "40 22 0:45 / /bbs/doors rw,relatime shared:20 - nfs4 10.0.0.1:/ rw,vers=4.2\n"
    "41 22 0:46 / /mnt/with\\040blank rw shared:21 - nfs4 10.0.0.1:/x rw,vers=4.2\n";

TEST(MountPointOf, TheMountOfTheDevice) {
  EXPECT_EQ(MountPointOf(kMountInfo, 0, 45), "/bbs/doors");
  EXPECT_EQ(MountPointOf(kMountInfo, 254, 1), "/");
  // Kept as the kernel escapes it, as /proc/self/mountstats writes it too.
  EXPECT_EQ(MountPointOf(kMountInfo, 0, 46), "/mnt/with\\040blank");
  EXPECT_EQ(MountPointOf(kMountInfo, 0, 4), std::nullopt);
  EXPECT_EQ(MountPointOf("", 0, 45), std::nullopt);
}

constexpr const char* kMountStats =
    "device /dev/vda1 mounted on / with fstype ext4\n"
    "device 10.0.0.1:/ mounted on /bbs/doors with fstype nfs4 statvers=1.1\n"
    "\topts:\trw,vers=4.2,hard,proto=tcp,timeo=600,local_lock=none\n"
    "\tnfsv4:\tbm0=0xfdffbfff,bm1=0x40fdbe3e,acl=0x3,sessions,pnfs=not configured,"
    "lease_time=15,lease_expired=0\n"
    "device 10.0.0.2:/ mounted on /bbs/other with fstype nfs4 statvers=1.1\n"
    "\tnfsv4:\tbm0=0x1,lease_time=90\n"
    "device 10.0.0.3:/ mounted on /bbs/old with fstype nfs4 statvers=1.1\n"
    "\tnfsv4:\tbm0=0x1,acl=0x3\n";

TEST(LeaseOf, TheLeaseOnTheMountsOwnLine) {
  EXPECT_EQ(LeaseOf(kMountStats, "/bbs/doors"), seconds(15));
  EXPECT_EQ(LeaseOf(kMountStats, "/bbs/other"), seconds(90));
  // A kernel that does not show its lease, a mount that is not NFSv4, no such mount.
  EXPECT_EQ(LeaseOf(kMountStats, "/bbs/old"), std::nullopt);
  EXPECT_EQ(LeaseOf(kMountStats, "/"), std::nullopt);
  EXPECT_EQ(LeaseOf(kMountStats, "/bbs"), std::nullopt);
  EXPECT_EQ(LeaseOf("\tnfsv4:\tlease_time=15\n", "/bbs/doors"), std::nullopt);
  EXPECT_EQ(LeaseOf("device a mounted on /d with fstype nfs4\n\tnfsv4:\tlease_time=x5\n", "/d"),
            std::nullopt);
}

// The door, given SIGTERM's grace, must be over before the server can give the lock
// away; a check may be in flight and the last one may have begun a second ago.
TEST(UnconfirmedLimit, TheLeaseLessTheGraceAndTwoChecks) {
  EXPECT_EQ(UnconfirmedLimit(seconds(15), milliseconds(5000)), milliseconds(8000));
  EXPECT_EQ(UnconfirmedLimit(seconds(90), milliseconds(5000)), milliseconds(83000));
  EXPECT_EQ(UnconfirmedLimit(kShortestLease, milliseconds(5000)), milliseconds(3000));
  // Never below one check's time, whatever the lease.
  EXPECT_EQ(UnconfirmedLimit(seconds(5), milliseconds(5000)), kLockCheckInterval);
}

TEST(LockWatch, ALocalLockIsNotWatched) {
  char path[] = "/tmp/nodeguard-watch-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  EXPECT_EQ(LockWatch::Start(fd, milliseconds(5000)), nullptr);
  ::close(fd);
}

}  // namespace
}  // namespace nodeguard::launcher
