// The processes below lockdoor: /proc/PID/stat read, the tree walked, and the real
// descendants of a test that forks, setsids and forks again found.
#include "launcher/door/descendants.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/base/proc_file.h"
#include "tests/support/mock_system_calls.h"
#include "tests/support/temp_directory.h"

namespace nodeguard::launcher {
namespace {

TEST(ParseProcStat, TakesThePidTheStateAndTheParent) {
  const struct {
    const char* name;
    std::string stat;
    bool parses;
    ProcessLink link;
  } rows[] = {
      {"a plain name", "4711 (tw2002) S 4700 4711 4711 0 -1 4194560 ...\n", true, {4711, 4700, false}},
      {"a zombie", "4712 (sh) Z 1 4712 4712 0 -1", true, {4712, 1, true}},
      {"blanks and parentheses in the name", "4713 (a) b (c) R 4700 1 1", true, {4713, 4700, false}},
      {"a name with a line end", "4714 (x\n) S 4700 1", true, {4714, 4700, false}},
      {"no parent", "4715 (x) S", false, {}},
      {"a parent that is no number", "4716 (x) S 47a0 1", false, {}},
      {"no name", "4717 S 4700", false, {}},
      {"empty", "", false, {}},
  };
  for (const auto& row : rows) {
    const auto link = ParseProcStat(row.stat);
    ASSERT_EQ(link.has_value(), row.parses) << row.name;
    if (!link) continue;
    EXPECT_EQ(link->pid, row.link.pid) << row.name;
    EXPECT_EQ(link->parent, row.link.parent) << row.name;
    EXPECT_EQ(link->zombie, row.link.zombie) << row.name;
  }
}

// A file under /proc is read within its bound: all of a file of exactly `most`
// bytes, none of a longer one.
TEST(ReadProcFile, AFileOfExactlyTheBoundIsReadAndOneByteMoreIsRefused) {
  constexpr std::size_t kMost = 100;
  testing::TempDirectory directory;
  directory.Put("exact", std::string(kMost, 'x'));
  directory.Put("longer", std::string(kMost + 1, 'x'));
  const auto exact = ReadProcFile((directory.Path() / "exact").c_str(), kMost);
  ASSERT_TRUE(exact) << "a file of exactly " << kMost << " bytes was refused";
  EXPECT_EQ(exact->size(), kMost);
  errno = 0;
  EXPECT_FALSE(ReadProcFile((directory.Path() / "longer").c_str(), kMost))
      << "a file of " << kMost + 1 << " bytes was taken";
  EXPECT_EQ(errno, EFBIG) << "errno says why";
}

TEST(DescendantsOf, WalksTheWholeTreeBelowTheRootAndNothingElse) {
  const std::vector<ProcessLink> links = {
      {100, 1, false},  {200, 100, false}, {300, 200, false}, {301, 200, true},
      {400, 300, false}, {500, 1, false},  {600, 500, false},
      // A list read while processes come and go: a loop back to the root.
      {100, 400, false},
  };
  std::vector<pid_t> found = DescendantsOf(100, links);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<pid_t>{200, 300, 301, 400}));
  EXPECT_EQ(DescendantsOf(600, links), std::vector<pid_t>{});
}

TEST(ParseChildrenList, TakesEveryNumberAndNothingElse) {
  const struct {
    const char* name;
    std::string text;
    std::vector<pid_t> pids;
  } rows[] = {
      {"as the kernel writes it", "4711 4712 4800 ", {4711, 4712, 4800}},
      {"none", "", {}},
      {"one, no blank after it", "4711", {4711}},
      {"a line end and blanks", " 4711\n 4712  ", {4711, 4712}},
      {"what is no pid", "4711 x 47a2 -3 0 4713", {4711, 4713}},
      {"past a pid's range", "99999999999999 4711", {4711}},
  };
  for (const auto& row : rows) EXPECT_EQ(ParseChildrenList(row.text), row.pids) << row.name;
}

// A host as a test makes it: each process's children and its stat line's link.
struct FakeHost {
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, ProcessLink> links;
  std::set<pid_t> untold;  // processes whose children cannot be told
  std::vector<pid_t> asked;  // whose children were asked for

  ProcessTree Tree() {
    return ProcessTree{
        [this](pid_t pid) -> std::optional<std::vector<pid_t>> {
          asked.push_back(pid);
          if (untold.contains(pid)) return std::nullopt;
          const auto found = children.find(pid);
          return found == children.end() ? std::vector<pid_t>{} : found->second;
        },
        [this](pid_t pid) -> std::optional<ProcessLink> {
          const auto found = links.find(pid);
          if (found == links.end()) return std::nullopt;
          return found->second;
        }};
  }
  void Add(pid_t pid, pid_t parent, bool zombie = false) {
    children[parent].push_back(pid);
    links[pid] = ProcessLink{pid, parent, zombie};
  }
};

TEST(WalkDown, FollowsEachProcessesChildrenAndNothingElse) {
  FakeHost host;
  host.Add(200, 100);  // the door
  host.Add(300, 200);
  host.Add(400, 300);
  host.Add(201, 100);  // a double fork's grandchild, re-parented to lockdoor
  host.Add(301, 200, true);  // ended, not reaped yet
  host.links[900] = ProcessLink{900, 1, false};  // the rest of the host
  host.Add(901, 900);
  auto found = WalkDown(100, host.Tree());
  ASSERT_TRUE(found);
  std::sort(found->begin(), found->end());
  EXPECT_EQ(*found, (std::vector<pid_t>{200, 201, 300, 400}));
  std::sort(host.asked.begin(), host.asked.end());
  EXPECT_EQ(host.asked, (std::vector<pid_t>{100, 200, 201, 300, 400}))
      << "only the tree's own processes are asked about, a zombie's children not";
}

TEST(WalkDown, TakesAChildOnlyWhileItsStatLineNamesThatParent) {
  FakeHost host;
  host.Add(200, 100);
  // Listed under 200, but its parent is another now: re-parented since, or its
  // number has gone to another process, which is no child of 200's.
  host.children[200].push_back(300);
  host.links[300] = ProcessLink{300, 1, false};
  host.children[300].push_back(301);
  host.links[301] = ProcessLink{301, 300, false};
  // Listed, and gone before its stat line was read.
  host.children[200].push_back(302);
  // A list read while processes come and go: a loop back, a child twice.
  host.children[200].push_back(100);
  host.children[100].push_back(200);
  auto found = WalkDown(100, host.Tree());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::vector<pid_t>{200});

  // Listed under a parent it has left first, and then under its own: taken there.
  // (The walk takes 200's list before 201's.)
  host.children[200].push_back(400);
  host.children[100].insert(host.children[100].begin(), 201);
  host.links[201] = ProcessLink{201, 100, false};
  host.Add(400, 201);
  found = WalkDown(100, host.Tree());
  ASSERT_TRUE(found);
  std::sort(found->begin(), found->end());
  EXPECT_EQ(*found, (std::vector<pid_t>{200, 201, 400}));
}

TEST(WalkDown, GivesNothingWhenSomeChildrenCannotBeTold) {
  FakeHost host;
  host.Add(200, 100);
  host.Add(300, 200);
  host.untold.insert(200);
  EXPECT_FALSE(WalkDown(100, host.Tree()));
  host.untold = {100};
  EXPECT_FALSE(WalkDown(100, host.Tree()));
  EXPECT_EQ(WalkDown(300, host.Tree()), std::vector<pid_t>{}) << "a process with no children";
}

// A child that leaves its session and a grandchild of a double fork, both below
// this process, which is their subreaper as lockdoor is the door's.
TEST(LiveDescendants, FindsProcessesThatLeftTheGroupAndTheSession) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (fork() == 0) {
      pid_t self = getpid();
      [[maybe_unused]] const ssize_t n = write(ready[1], &self, sizeof self);
      pause();
      _exit(0);
    }
    _exit(0);  // the middle one ends: its child comes back to the test
  }
  pid_t grandchild = 0;
  ASSERT_EQ(read(ready[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  waitpid(child, nullptr, 0);
  const std::vector<pid_t> live = LiveDescendants();
  kill(grandchild, SIGKILL);
  waitpid(grandchild, nullptr, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_NE(std::find(live.begin(), live.end(), grandchild), live.end())
      << "the double fork's grandchild was not found";
  EXPECT_EQ(std::find(live.begin(), live.end(), child), live.end()) << "an ended child was found";
  EXPECT_EQ(std::find(live.begin(), live.end(), getpid()), live.end());
}

// The door's processes are found from lockdoor's own children down: no /proc file
// of a process outside that tree is read, and /proc itself is not listed, however
// many processes the host has.
TEST(LiveDescendants, ReadsTheFilesOfItsOwnTreeAlone) {
  if (access("/proc/thread-self/children", F_OK) != 0)
    GTEST_SKIP() << "this kernel keeps no lists of children (CONFIG_PROC_CHILDREN)";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) {
      pid_t self = getpid();
      [[maybe_unused]] const ssize_t n = write(ready[1], &self, sizeof self);
      pause();
      _exit(0);
    }
    pause();
    _exit(0);
  }
  pid_t grandchild = 0;
  ASSERT_EQ(read(ready[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  std::vector<std::string> opened;
  std::mutex guard;
  std::vector<pid_t> live;
  {
    testing::HostCalls calls;
    ON_CALL(calls, OpenAt(::testing::_, ::testing::_, ::testing::_, ::testing::_))
        .WillByDefault([&](int at, const char* path, int flags, mode_t mode) {
          {
            const std::lock_guard<std::mutex> lock(guard);
            opened.emplace_back(path);
          }
          return calls.host.OpenAt(at, path, flags, mode);
        });
    live = LiveDescendants();
  }
  kill(grandchild, SIGKILL);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  std::sort(live.begin(), live.end());
  std::vector<pid_t> want{child, grandchild};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(live, want);
  const std::set<std::string> tree{"self", "thread-self", std::to_string(getpid()),
                                   std::to_string(child), std::to_string(grandchild)};
  for (const std::string& path : opened) {
    if (!path.starts_with("/proc")) continue;
    EXPECT_NE(path, "/proc") << "every process of the host was listed";
    const std::string rest = path.substr(std::string("/proc/").size());
    EXPECT_TRUE(tree.contains(rest.substr(0, rest.find('/')))) << "read outside the tree: " << path;
  }
}

}  // namespace
}  // namespace nodeguard::launcher
