#pragma once
// lockdoor --status --fields: one line for each door, for a monitoring program to
// read without guessing. Every line has the same fields in the same order, each
// key="value" (launcher/status/quoted_value.h), one blank between fields, a value
// empty where the door has none:
//
//   door state holder host pid command user node drop since caller bbs note reason
//
// state is free, in-use, marker-left-behind (free, a marker there) or cannot-tell;
// holder is this-host, other-host or unseen (a process outside this system's view)
// for a door in use; note holds what the report's "record" and "marker" lines say
// beyond the facts; reason is why the state cannot be told.

#include <string>
#include <string_view>

#include "launcher/status/status_facts.h"

namespace nodeguard::launcher {

// The door's line, ended by a line feed; `thisHost` names a holder of this host.
std::string FormatStatusFields(const StatusFacts& facts, std::string_view thisHost);

// The line of a door whose facts did not come within the deadline.
std::string FormatNoAnswerFields(const std::string& doorDir);

}  // namespace nodeguard::launcher
