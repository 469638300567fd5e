/*
 * Finds the living processes below lockdoor from one pass over /proc. LiveDescendants reads the
 * stat text of each numbered entry, ParseProcStat reduces it to a pid, a parent and a zombie flag,
 * and DescendantsOf walks these links down from lockdoor's own pid. The pass is no snapshot:
 * processes may start, end or change parents while it runs.
 */
#include "launcher/descendants.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <set>
#include <string>

#include "launcher/proc_locks.h"
#include "platform/base/directory_listing.h"

namespace nodeguard::launcher {
namespace {

// A process's stat line: some 50 numbers and a name of at most 16 bytes.
constexpr std::size_t kMostStatBytes = 4096;

// Accepts only text that is a number to its last byte: "12a" and the empty string give none.
// LiveDescendants also uses this to pick the process directories out of /proc.
std::optional<pid_t> Number(std::string_view text) {
  pid_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The next blank-separated field of `text` from `at` on.
std::string_view Field(std::string_view text, std::size_t& at) {
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t start = at;
  while (at < text.size() && text[at] != ' ' && text[at] != '\n') ++at;
  // Empty at the end of the text, which ParseProcStat then refuses as a state or a parent.
  return text.substr(start, at - start);
}

}  // namespace

std::optional<ProcessLink> ParseProcStat(std::string_view stat) {
  // "4711 (name) S 4700 ...": the pid, the name, the state, the parent.
  const std::size_t open = stat.find(" (");
  // The last ")" ends the name, whatever the name holds: "7 (a) b) S 1" gives pid 7, state S and
  // parent 1.
  const std::size_t close = stat.rfind(')');
  if (open == stat.npos || close == stat.npos || close < open) return std::nullopt;
  const auto pid = Number(stat.substr(0, open));
  std::size_t at = close + 1;
  const std::string_view state = Field(stat, at);
  const auto parent = Number(Field(stat, at));
  if (!pid || !parent || state.size() != 1) return std::nullopt;
  return ProcessLink{*pid, *parent, state == "Z"};
}

std::vector<pid_t> DescendantsOf(pid_t root, const std::vector<ProcessLink>& links) {
  std::multimap<pid_t, pid_t> children;
  for (const ProcessLink& link : links) children.emplace(link.parent, link.pid);
  std::vector<pid_t> found;
  // Root counts as seen from the start, so a loop leading back to it cannot list it.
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
      if (!Number(name)) continue;
      const auto text = ReadProcFile(("/proc/" + name + "/stat").c_str(), kMostStatBytes);
      if (!text) continue;  // ended meanwhile
      if (const auto link = ParseProcStat(*text)) links.push_back(*link);
    }
  }
  // Zombies are dropped only after the walk, so that a link through one still leads to the
  // processes below it.
  std::set<pid_t> zombies;
  for (const ProcessLink& link : links)
    if (link.zombie) zombies.insert(link.pid);
  std::vector<pid_t> live = DescendantsOf(::getpid(), links);
  std::erase_if(live, [&zombies](pid_t pid) { return zombies.contains(pid); });
  return live;
}

}  // namespace nodeguard::launcher
