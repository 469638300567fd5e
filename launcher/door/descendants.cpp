#include "launcher/door/descendants.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>

#include "common/split_runs.h"
#include "launcher/base/proc_file.h"
#include "platform/base/directory_listing.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

// A process's stat line: some 50 numbers and a name of at most 16 bytes.
constexpr std::size_t kMostStatBytes = 4096;

// A thread's list of its children: up to eight bytes a child, for half a million
// children of one thread. A longer list is not read, and the walk gives way to
// the reading of every process's stat line.
constexpr std::size_t kMostChildrenBytes = 4 * 1024 * 1024;

// True where the kernel keeps the lists of children (CONFIG_PROC_CHILDREN): asked
// once, of this thread's own.
bool KernelListsChildren() {
  static const bool lists = [] {
    struct stat info {};
    return host::Sys().FstatAt(AT_FDCWD, "/proc/thread-self/children", &info, 0) == 0;
  }();
  return lists;
}

// The children of `pid` as its threads' lists give them: none when it has gone,
// nothing when a list is too long to read.
std::optional<std::vector<pid_t>> ChildrenFromProc(pid_t pid) {
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  std::vector<pid_t> children;
  const auto threads = host::ListDirectory(AT_FDCWD, task.c_str(), host::RetryAtOnce);
  if (!threads) return children;  // gone
  for (const std::string& thread : *threads) {
    if (!WholeNumber<pid_t>(thread)) continue;
    const auto text = ReadProcFile((task + "/" + thread + "/children").c_str(), kMostChildrenBytes);
    if (!text) {
      if (errno == EFBIG) return std::nullopt;
      continue;  // the thread or the process ended meanwhile
    }
    for (const pid_t child : ParseChildrenList(*text)) children.push_back(child);
  }
  return children;
}

std::optional<ProcessLink> LinkFromProc(pid_t pid) {
  const auto text =
      ReadProcFile(("/proc/" + std::to_string(pid) + "/stat").c_str(), kMostStatBytes);
  if (!text) return std::nullopt;  // ended meanwhile
  const auto link = ParseProcStat(*text);
  if (!link || link->pid != pid) return std::nullopt;
  return link;
}

// Every process's stat line, the tree built from the parents they name.
std::vector<pid_t> LiveDescendantsFromEveryProcess() {
  std::vector<ProcessLink> links;
  if (const auto names = host::ListDirectory(AT_FDCWD, "/proc", host::RetryAtOnce)) {
    for (const std::string& name : *names) {
      if (!WholeNumber<pid_t>(name)) continue;
      const auto text = ReadProcFile(("/proc/" + name + "/stat").c_str(), kMostStatBytes);
      if (!text) continue;  // ended meanwhile
      if (const auto link = ParseProcStat(*text)) links.push_back(*link);
    }
  }
  std::set<pid_t> zombies;
  for (const ProcessLink& link : links)
    if (link.zombie) zombies.insert(link.pid);
  std::vector<pid_t> live = DescendantsOf(::getpid(), links);
  std::erase_if(live, [&zombies](pid_t pid) { return zombies.contains(pid); });
  return live;
}

}  // namespace

std::optional<ProcessLink> ParseProcStat(std::string_view stat) {
  // "4711 (name) S 4700 ...": the pid, the name, the state, the parent.
  const std::size_t open = stat.find(" (");
  const std::size_t close = stat.rfind(')');
  if (open == stat.npos || close == stat.npos || close < open) return std::nullopt;
  const auto pid = WholeNumber<pid_t>(stat.substr(0, open));
  std::string_view rest = stat.substr(close + 1);
  rest = rest.substr(0, rest.find('\n'));
  const std::vector<std::string_view> fields = LineFields(rest);
  if (!pid || fields.size() < 2 || fields[0].size() != 1) return std::nullopt;
  const auto parent = WholeNumber<pid_t>(fields[1]);
  if (!parent) return std::nullopt;
  return ProcessLink{*pid, *parent, fields[0] == "Z"};
}

std::vector<pid_t> DescendantsOf(pid_t root, const std::vector<ProcessLink>& links) {
  std::multimap<pid_t, pid_t> children;
  for (const ProcessLink& link : links) children.emplace(link.parent, link.pid);
  std::vector<pid_t> found;
  std::set<pid_t> seen{root};
  std::vector<pid_t> next{root};
  while (!next.empty()) {
    const pid_t parent = next.back();
    next.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto child = first; child != last; ++child) {
      // A list read while processes come and go may hold a loop; each pid once.
      if (!seen.insert(child->second).second) continue;
      found.push_back(child->second);
      next.push_back(child->second);
    }
  }
  return found;
}

std::vector<pid_t> ParseChildrenList(std::string_view text) {
  std::vector<pid_t> pids;
  ForEachLine(text, [&pids](std::string_view line) {
    for (const std::string_view field : LineFields(line))
      if (const auto pid = WholeNumber<pid_t>(field); pid && *pid > 0) pids.push_back(*pid);
    return true;
  });
  return pids;
}

std::optional<std::vector<pid_t>> WalkDown(pid_t root, const ProcessTree& tree) {
  std::vector<pid_t> found;
  std::set<pid_t> seen{root};
  std::vector<pid_t> next{root};
  while (!next.empty()) {
    const pid_t parent = next.back();
    next.pop_back();
    const auto children = tree.children(parent);
    if (!children) return std::nullopt;
    for (const pid_t child : *children) {
      // Lists read while processes come and go may name one twice, or loop; one
      // is taken once, under the parent its own stat line names.
      if (seen.contains(child)) continue;
      const auto link = tree.link(child);
      if (!link || link->parent != parent || link->zombie) continue;
      seen.insert(child);
      found.push_back(child);
      next.push_back(child);
    }
  }
  return found;
}

std::vector<pid_t> LiveDescendants() {
  if (KernelListsChildren()) {
    if (auto walked = WalkDown(::getpid(), ProcessTree{ChildrenFromProc, LinkFromProc}))
      return std::move(*walked);
  }
  return LiveDescendantsFromEveryProcess();
}

}  // namespace nodeguard::launcher
