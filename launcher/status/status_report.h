#pragma once
// lockdoor --status DOORDIR: whether the door is in use and by whom, for the sysop,
// from the facts that launcher/status/status_facts.h gathers.

#include <chrono>
#include <string>

#include "launcher/status/status_facts.h"

namespace nodeguard::launcher {

// The report, one "label: value" line for each fact after the first line.
std::string FormatStatus(const StatusFacts& facts);

int StatusExitCode(const StatusFacts& facts);

// How long --status waits for the facts: on NFS they are the server's answers.
inline constexpr std::chrono::milliseconds kStatusDeadline{2000};

// Looks at the door's directory and prints the report; the exit code. A server that
// does not answer within kStatusDeadline is reported as such.
int RunStatus(const std::string& doorDir);

}  // namespace nodeguard::launcher
