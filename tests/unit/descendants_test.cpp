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
#include <optional>
#include <string>
#include <vector>

#include "launcher/base/proc_file.h"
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

}  // namespace
}  // namespace nodeguard::launcher
