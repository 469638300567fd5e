#pragma once
// The holder's record in the lock file: which lockdoor holds the door, for which
// node, since when, on which host. Lines of "key value", each ended by a line feed:
//
//   pid 4711
//   drop /bbs/node2
//   node 2
//   started 2026-12-22T21:04:05+0100
//   host bbs2
//   holder John Smith
//   bbs Velkor Station BBS
//
// (the drop directory as the BBS names the node's, never lockdoor's private copy;
// the node where the command line or the drop file names it; the host where it
// has a name: nodes on several hosts share the file, and the process number means
// something on its own host only; the marker's two lines, in UTF-8 glyphs, once
// lockstamp has written it: a node on another host whose client cannot see the
// marker yet still names the holder from the record it reads anyway).
// A value is written as printable text (host::PrintableText: a line feed as
// "\x0a"), so it is always one line and the file is safe to show.

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace nodeguard::launcher {

struct LockRecord {
  pid_t pid = 0;        // the lockdoor process that holds the lock
  std::string dropDir;  // the holder's node's drop-file directory
  std::optional<long> node;  // the node's number, where it is known
  std::string started;  // local time the lock was taken, ISO 8601
  std::string host;     // the holder's host name, empty when unknown
  std::string holder;   // the marker's first line, the holder's name, in UTF-8 glyphs
  std::string bbs;      // the marker's second line
};

std::string FormatLockRecord(const LockRecord& record);

// The record in a lock file's text; nothing when it names no process (an empty
// file: the door was given back, or its holder could not write the record).
// Unknown keys are skipped.
std::optional<LockRecord> ParseLockRecord(std::string_view text);

// A moment as the record writes it: local time with its offset from UTC.
std::string FormatStartTime(std::time_t moment);

}  // namespace nodeguard::launcher
