/*
 * Checks how facts about an NFS mount are read and what follows from them for fencing a door.
 * MountEntryOf, NfsWaitsOf and LeaseOf take fixed texts in the form the kernel writes them and
 * give a mount's entry, its waiting time and its lease. FenceFor weighs the waiting time against
 * the lease and gives either a takeover time or a problem to report. The last test uses a real
 * file descriptor but sets the file system type through a mock.
 */
#include "launcher/base/mount_facts.h"

#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/lock/lock_fence.h"
#include "tests/support/mock_system_calls.h"

namespace nodeguard::launcher {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr long kNfsType = 0x6969;     // statfs's f_type of NFS
constexpr long kExt4Type = 0xEF53;
constexpr long kTmpfsType = 0x01021994;

// In the form of /proc/self/mountinfo: the third field is the device as major:minor, the fifth the
// mount point. After the "-" come type, source and the file system's options, and those last
// options are the ones expected back, not the "rw,relatime" further left. The lines have none, one
// or two optional fields before the "-", and the last line has no "-" at all.
constexpr const char* kMountInfo =
    "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "40 22 0:45 / /bbs/doors rw,relatime shared:20 - nfs4 10.0.0.1:/ "
    "rw,vers=4.2,soft,proto=tcp,timeo=5,retrans=1,local_lock=none\n"
    "41 22 0:46 / /mnt/with\\040blank rw shared:21 master:3 - nfs4 10.0.0.1:/x rw,vers=4.2\n"
    "42 22 0:47 / /cut rw\n";

TEST(MountEntryOf, TheMountOfTheDevice) {
  const auto doors = MountEntryOf(kMountInfo, 0, 45);
  ASSERT_TRUE(doors);
  EXPECT_EQ(doors->point, "/bbs/doors");
  EXPECT_EQ(doors->type, "nfs4");
  EXPECT_EQ(doors->options, "rw,vers=4.2,soft,proto=tcp,timeo=5,retrans=1,local_lock=none");
  EXPECT_EQ(MountEntryOf(kMountInfo, 254, 1)->type, "ext4");
  // Kept as the kernel escapes it, as /proc/self/mountstats writes it too; the
  // optional fields before "-" are skipped.
  EXPECT_EQ(MountEntryOf(kMountInfo, 0, 46)->point, "/mnt/with\\040blank");
  EXPECT_EQ(MountEntryOf(kMountInfo, 0, 46)->options, "rw,vers=4.2");
  EXPECT_EQ(MountEntryOf(kMountInfo, 0, 47)->options, "") << "a line without its type";
  // Minor 4 must not match the beginning of 45, 46 or 47.
  EXPECT_EQ(MountEntryOf(kMountInfo, 0, 4), std::nullopt);
  EXPECT_EQ(MountEntryOf("", 0, 45), std::nullopt);
}

TEST(NfsWaitsOf, HowLongARequestWaits) {
  // timeo counts tenths of a second, and a request is sent once and then retrans times more:
  // timeo=20 with retrans=2 gives 2 s times 3, or 6000 ms. Values that are missing or cannot be
  // read, such as "x" or -1, fall back to 600 and 2.
  const struct {
    const char* options;
    // Empty for a hard mount, whose requests never give up.
    std::optional<milliseconds> giveUp;
  } rows[] = {
      {"rw,vers=4.2,hard,proto=tcp,timeo=600,retrans=2", std::nullopt},
      {"rw,vers=4.2", std::nullopt},  // hard is the default
      {"rw,soft,timeo=5,retrans=1", milliseconds(1000)},
      {"rw,softerr,timeo=20,retrans=2", milliseconds(6000)},
      {"rw,soft", milliseconds(180000)},  // timeo=600, retrans=2: three minutes
      {"soft,timeo=10,retrans=0", milliseconds(1000)},
      {"soft,hard,timeo=10", std::nullopt},  // the last word counts
      {"soft,timeo=x,retrans=-1", milliseconds(180000)},
  };
  for (const auto& row : rows) EXPECT_EQ(NfsWaitsOf(row.options).GiveUpAfter(), row.giveUp) << row.options;
}

// In the form of /proc/self/mountstats: a "device" line begins a mount, and the indented lines
// below belong to it until the next one.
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
  // The mount point has to match as a whole, not as the beginning of "/bbs/doors".
  EXPECT_EQ(LeaseOf(kMountStats, "/bbs"), std::nullopt);
  // A lease line with no device line above it belongs to no mount.
  EXPECT_EQ(LeaseOf("\tnfsv4:\tlease_time=15\n", "/bbs/doors"), std::nullopt);
  // "x5" is not read as 5; a lease that is not a number counts as not shown.
  EXPECT_EQ(LeaseOf("device a mounted on /d with fstype nfs4\n\tnfsv4:\tlease_time=x5\n", "/d"),
            std::nullopt);
}

// The point is fixed because a problem's text quotes it. An empty lease stands for a client that
// does not show one.
NfsMount Mount(const char* options, std::optional<seconds> lease, bool version4 = true) {
  NfsMount mount;
  mount.point = "/bbs/doors";
  mount.version4 = version4;
  mount.waits = NfsWaitsOf(options);
  mount.lease = lease;
  return mount;
}

// A door can be fenced where a cut-off host's requests fail: on a soft mount whose
// requests give up well inside the lease. A new holder that takes the door from one
// that did not give it back waits a request's time and the margin.
TEST(FenceFor, ASoftMountWithinTheLeaseIsFenced) {
  // An empty result means that no fence applies. A mount that would need one but cannot have it
  // gives a result with its problem set, as the hard and slow mounts below do.
  EXPECT_EQ(FenceFor(std::nullopt), std::nullopt) << "not on NFS";
  EXPECT_EQ(FenceFor(Mount("rw,vers=3,hard", std::nullopt, false)), std::nullopt)
      << "NFSv3's locks are not leased";
  const auto fenced = FenceFor(Mount("soft,timeo=20,retrans=2", seconds(15)));
  ASSERT_TRUE(fenced);
  EXPECT_EQ(fenced->problem, std::nullopt);
  EXPECT_EQ(fenced->lease, seconds(15));
  // A request gives up after 2 s times 3, or 6 s, which is within half of the 15 s lease. The
  // takeover allows for two such waits, 12 s, and adds the margin.
  EXPECT_EQ(fenced->takeover, 2 * milliseconds(6000) + kTakeoverMargin);
  EXPECT_EQ(FenceFor(Mount("soft,timeo=5,retrans=1", std::nullopt))->lease, kShortestLease)
      << "a client that shows no lease";
  const auto hard = FenceFor(Mount("rw,vers=4.2,hard", seconds(90)));
  ASSERT_TRUE(hard && hard->problem);
  EXPECT_THAT(*hard->problem, ::testing::HasSubstr("(/bbs/doors) is hard"));
  // Without timeo and retrans the defaults give 60 s times 3, or 180 s, against a limit of 45 s.
  const auto slow = FenceFor(Mount("soft", seconds(90)));
  ASSERT_TRUE(slow && slow->problem);
  EXPECT_THAT(*slow->problem,
              ::testing::HasSubstr("only after 180 s (timeo=600, retrans=2), more than half the "
                                   "server's lease of 90 s"));
  // 15 s times 3 is exactly half of 90 s, so the limit itself is still allowed.
  EXPECT_EQ(FenceFor(Mount("soft,timeo=150,retrans=2", seconds(90)))->problem, std::nullopt)
      << "45 s: half the lease";
}

TEST(OnNfs, TellsNfsByTheFileSystemsType) {
  char path[] = "/tmp/nodeguard-mount-XXXXXX";
  // The file is unlinked right after it is opened, so nothing is left in /tmp even if a check
  // fails; the descriptor stays usable until it is closed.
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  const struct {
    const char* name;
    long type;
    bool nfs;
  } rows[] = {
      {"NFS", kNfsType, true},
      {"ext4", kExt4Type, false},
      {"tmpfs", kTmpfsType, false},
  };
  for (const auto& row : rows) {
    testing::HostCalls calls;
    ON_CALL(calls, Fstatfs(fd, ::testing::_))
        .WillByDefault(::testing::Invoke([&](int, struct statfs* info) {
          *info = {};
          info->f_type = row.type;
          return 0;
        }));
    EXPECT_EQ(OnNfs(fd), row.nfs) << row.name;
    EXPECT_EQ(MayBeOnNfs(fd), row.nfs) << row.name;
    // The type alone does not make a mount: NfsMountOf gives nothing even in the row whose type is
    // NFS.
    EXPECT_EQ(NfsMountOf(fd).has_value(), false) << row.name << ": no NFS mount in the table";
  }
  testing::HostCalls calls;
  // The one case where the two questions differ: after a failed call OnNfs says no and MayBeOnNfs
  // says yes, so a caller has to choose the one whose mistake it can bear.
  ON_CALL(calls, Fstatfs(fd, ::testing::_)).WillByDefault(::testing::SetErrnoAndReturn(EIO, -1));
  EXPECT_FALSE(OnNfs(fd)) << "a file system that cannot be asked";
  EXPECT_TRUE(MayBeOnNfs(fd)) << "a file system that cannot be asked may be NFS";
  ::close(fd);
}

}  // namespace
}  // namespace nodeguard::launcher
