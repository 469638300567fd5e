#pragma once
// lockdoor --status DOORDIR...: whether each door is in use and by whom, for the
// sysop, from the facts that launcher/status/status_facts.h gathers; and the exit
// code that sums up the doors.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "launcher/status/status_facts.h"

namespace nodeguard::launcher {

// The report, one "label: value" line for each fact after the first line.
std::string FormatStatus(const StatusFacts& facts);

// The report on a door whose facts did not come within kStatusDeadline, and the
// reason it gives.
std::string FormatNoAnswer(const std::string& doorDir);
std::string NoAnswerReason();

// The holder's own record: the one whose process holds the lock (on another host,
// the record is all there is); nothing when the record is not the holder's.
const LockRecord* HolderRecord(const StatusFacts& facts);

// For a door in use whose record is not the holder's own: why, as the report's
// "record" line says it.
std::optional<std::string> RecordRemark(const StatusFacts& facts);

// One door's exit code: kStatusHeld, kStatusFree or kStatusUnknown.
int StatusExitCode(const StatusFacts& facts);

// The run's exit code from each door's: kStatusUnknown when any door cannot be
// told (a door that cannot be told is never hidden by another in use), else
// kStatusHeld when any is in use, else kStatusFree. For one door, that door's.
int StatusRunExitCode(const std::vector<int>& doorCodes);

// How long --status waits for the facts of all its doors together: on NFS they are
// the server's answers.
inline constexpr std::chrono::milliseconds kStatusDeadline{2000};

}  // namespace nodeguard::launcher
