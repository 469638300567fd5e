#include "launcher/door/descendants.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "common/split_runs.h"
#include "launcher/base/proc_file.h"
#include "platform/base/directory_listing.h"

namespace nodeguard::launcher {
namespace {

// A process's stat line: some 50 numbers and a name of at most 16 bytes.
constexpr std::size_t kMostStatBytes = 4096;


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

std::vector<pid_t> LiveDescendants() {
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

}  // namespace nodeguard::launcher
