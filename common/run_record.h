#pragma once
// What one run found out, for the sysop's log: the programs fill it in as they
// learn it, and the host writes one record from it when the run ends, with the
// reason the run ended. A field the run never reached stays unset.

#include <cstdint>
#include <optional>

#include "common/bounded_text.h"

namespace nodeguard {

// The variable through which lockdoor tells the records of lockstamp and lockbanr
// the node's drop directory as the BBS named it, when it hands them a private
// directory with a converted drop file. Only the log reads it.
inline constexpr const char* kNodeDropDirVariable = "NODEGUARD_DROP_DIR";

// The variable through which lockdoor asks lockbanr for how its run ended, in the
// words of its record ("carrier lost"), for lockdoor's own record: a pipe's
// descriptor that lockbanr writes one line into at its end.
inline constexpr const char* kOutcomeFdVariable = "NODEGUARD_OUTCOME_FD";

struct RunRecord {
  LineText dropFile;                  // the drop file's path as the program names it
  std::optional<LineText> door;       // the door's title (lockbanr)
  std::optional<NameText> caller;     // the caller on this line
  std::optional<NameText> holder;     // who holds the door, from the marker (lockbanr)
  std::optional<LineText> bbs;        // the BBS name
  std::optional<std::int16_t> comPort;  // the caller's port; -1 for local operation
};

}  // namespace nodeguard
