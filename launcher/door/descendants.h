#pragma once
// The processes that descend from lockdoor, as /proc shows them.
//
// lockdoor is the child subreaper, so a process whose parent ends comes back to
// lockdoor rather than to init: every process the door started, however it left
// the door's process group or session (setsid, a double fork), is found below
// lockdoor while it lives. They are found from lockdoor down, through each
// process's list of its children (/proc/PID/task/TID/children, one for each of its
// threads): what that costs grows with the door's own processes, not with the
// host's. Where the kernel keeps no such lists (built without
// CONFIG_PROC_CHILDREN) every process's /proc/PID/stat is read instead.

#include <sys/types.h>

#include <functional>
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

// The pids of a children list as /proc/PID/task/TID/children writes it ("4711 4712 "):
// blank-separated numbers, any field that is not one left out.
std::vector<pid_t> ParseChildrenList(std::string_view text);

// What a walk down from a process asks of the host: a process's children as
// the lists of its threads give them (none when it has gone; nothing when they
// cannot be told), and its link as its stat line gives it now (none when it has gone).
struct ProcessTree {
  std::function<std::optional<std::vector<pid_t>>(pid_t)> children;
  std::function<std::optional<ProcessLink>(pid_t)> link;
};

// The live processes below `root`, from its children down, root itself left out;
// nothing when some process's children cannot be told. A child is taken only
// while its own stat line still names the parent it was listed under (a child
// that was re-parented meanwhile, or a number that has gone to another process
// since, is not), and not when it has ended: a zombie is signalled in vain and
// has no children (they went to the subreaper when it ended).
std::optional<std::vector<pid_t>> WalkDown(pid_t root, const ProcessTree& tree);

// The processes that descend from this one and have not ended, from /proc now.
std::vector<pid_t> LiveDescendants();

}  // namespace nodeguard::launcher
