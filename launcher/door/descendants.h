#pragma once
// The processes that descend from lockdoor, as /proc shows them by their parents.
//
// lockdoor is the child subreaper, so a process whose parent ends comes back to
// lockdoor rather than to init: every process the door started, however it left
// the door's process group or session (setsid, a double fork), is found below
// lockdoor while it lives.

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace nodeguard::launcher {

// A process and its parent, as /proc/PID/stat gives them.
struct ProcessLink {
  pid_t pid = 0;
  pid_t parent = 0;
  bool zombie = false;  // ended, not yet reaped by its parent
};

// The link in the text of /proc/PID/stat; none when it does not parse. The
// process's name, in parentheses, may hold any byte, ")" and blanks included.
std::optional<ProcessLink> ParseProcStat(std::string_view stat);

// Every process of `links` below `root`, root itself left out, zombies too.
std::vector<pid_t> DescendantsOf(pid_t root, const std::vector<ProcessLink>& links);

// The processes that descend from this one and have not ended, from /proc now.
std::vector<pid_t> LiveDescendants();

}  // namespace nodeguard::launcher
