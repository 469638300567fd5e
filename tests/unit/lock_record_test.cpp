/*
 * Checks the text kept in the door's lock file and the search for the process that holds its lock.
 * FormatLockRecord writes a record as lines of a key and a value, and ParseLockRecord reads them
 * back, giving no record without a valid pid. FormatStartTime makes the time text for such a
 * record, and FindFlockHolder picks the holder out of text in the form of /proc/locks. The inputs
 * are fixed strings, so no real lock is taken; the time test alone changes state of the process,
 * its time zone, and restores it.
 */
#include "launcher/lock/lock_record.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "launcher/lock/proc_locks.h"

namespace nodeguard::launcher {
namespace {

TEST(LockRecord, WrittenAsThreeLinesAndReadBack) {
  // The values go by position: pid, drop directory, node, start time, host, holder, bbs. A missing
  // node or an empty host, holder or bbs writes no line, which leaves three here.
  const LockRecord record{4711, "/bbs/node2", std::nullopt, "2026-12-22T21:04:05+0100", "", "", ""};
  const std::string text = FormatLockRecord(record);
  EXPECT_EQ(text, "pid 4711\ndrop /bbs/node2\nstarted 2026-12-22T21:04:05+0100\n");
  const auto back = ParseLockRecord(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pid, 4711);
  EXPECT_EQ(back->dropDir, "/bbs/node2");
  EXPECT_EQ(back->started, "2026-12-22T21:04:05+0100");
  EXPECT_EQ(back->host, "");
  EXPECT_EQ(back->node, std::nullopt);
}

// The node as the BBS numbers it, where it is known, after its drop directory.
TEST(LockRecord, TheNodeWhereItIsKnown) {
  const LockRecord record{4711, "/bbs/node2", 2, "now", "bbs1", "", ""};
  const std::string text = FormatLockRecord(record);
  EXPECT_EQ(text, "pid 4711\ndrop /bbs/node2\nnode 2\nstarted now\nhost bbs1\n");
  EXPECT_EQ(ParseLockRecord(text)->node, 2);
  // A node that is no number costs just the node. The pid before it still makes a record.
  EXPECT_EQ(ParseLockRecord("pid 1\nnode two\n")->node, std::nullopt);
}

// Other hosts read the record: the host's name comes last, and only where there is one.
TEST(LockRecord, TheHostsNameOnALineOfItsOwn) {
  const std::string text = FormatLockRecord(LockRecord{7, "/n", std::nullopt, "now", "bbs2\nhost x", "", ""});
  EXPECT_TRUE(text.ends_with("started now\nhost bbs2\\x0ahost x\n")) << text;
  // The escape is not undone in reading: the line end comes back as the four characters \x0a, so a
  // host read back can differ from the one written.
  EXPECT_EQ(ParseLockRecord(text)->host, "bbs2\\x0ahost x");
}

// The marker's two lines, in UTF-8 glyphs, after the host, once lockstamp wrote them.
TEST(LockRecord, TheMarkersLinesAfterTheHost) {
  const LockRecord record{7, "/n", 2, "now", "bbs2", "Jos\u00e9 \u263a", "Velkor Station"};
  const std::string text = FormatLockRecord(record);
  EXPECT_TRUE(text.ends_with("host bbs2\nholder Jos\u00e9 \u263a\nbbs Velkor Station\n")) << text;
  const auto back = ParseLockRecord(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->holder, "Jos\u00e9 \u263a");
  EXPECT_EQ(back->bbs, "Velkor Station");
  EXPECT_EQ(FormatLockRecord(LockRecord{7, "/n", 2, "now", "bbs2", "", ""}).find("holder"),
            std::string::npos)
      << "no marker lines before lockstamp wrote the marker";
}

// Unescaped, the drop directory would add a line "pid 99" to the record. With \n written as \x0a
// and \r as \x0d it stays one value, and the pid stays 12.
TEST(LockRecord, ALineEndInAValueCannotMakeALine) {
  const LockRecord record{12, "/bbs/x\npid 99\rz", std::nullopt, "now", "", "", ""};
  const auto back = ParseLockRecord(FormatLockRecord(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pid, 12);
  EXPECT_EQ(back->dropDir, "/bbs/x\\x0apid 99\\x0dz");
}

struct ParseCase {
  const char* name;
  std::string text;
  pid_t pid;  // 0: no record
  std::string dropDir;
};

// The pid alone decides whether there is a record: it must be a whole positive number that fits
// pid_t. A missing drop line leaves dropDir empty. Nothing marks a cut line, so "pid 1" with no
// line end reads as pid 1.
const ParseCase kParseCases[] = {
    {"an empty file: the door was given back", "", 0, ""},
    {"fields in another order, unknown keys skipped",
     "started t\nnode 3\ndrop /d\npid 5\n", 5, "/d"},
    {"no line end after the last line", "pid 7\ndrop /d", 7, "/d"},
    {"a drop directory with blanks", "pid 7\ndrop /my node\n", 7, "/my node"},
    {"no pid", "drop /d\nstarted t\n", 0, ""},
    {"pid zero", "pid 0\n", 0, ""},
    {"a negative pid", "pid -3\n", 0, ""},
    {"a pid with text after it", "pid 12x\n", 0, ""},
    {"a pid beyond pid_t", "pid 99999999999999999999\n", 0, ""},
    {"a half-written record", "pid 1", 1, ""},
    {"a pid line cut at the key", "pi", 0, ""},
};

TEST(ParseLockRecord, ReadsWhatThereIs) {
  for (const auto& row : kParseCases) {
    const auto record = ParseLockRecord(row.text);
    if (row.pid == 0) {
      EXPECT_FALSE(record) << row.name;
      continue;
    }
    ASSERT_TRUE(record) << row.name;
    EXPECT_EQ(record->pid, row.pid) << row.name;
    EXPECT_EQ(record->dropDir, row.dropDir) << row.name;
  }
}

TEST(FormatStartTime, LocalTimeWithItsOffset) {
  const char* saved = std::getenv("TZ");
  // Copied, because the setenv calls below may invalidate the pointer getenv returned.
  const std::string before = saved ? saved : "";
  ::setenv("TZ", "CET-1", 1);
  ::tzset();
  // In a POSIX TZ value the sign is reversed: "CET-1" lies one hour east of UTC. The number is
  // 20:04:05 UTC, so 21:04:05 with +0100.
  EXPECT_EQ(FormatStartTime(1798056245), "2026-12-23T21:04:05+0100");
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  EXPECT_EQ(FormatStartTime(0), "1970-01-01T00:00:00+0000");
  // An unset TZ is not the same as an empty one, so a variable that was absent is removed again.
  if (saved) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// The file that the rows write as fe:00:10952887: /proc/locks gives the device numbers in
// hexadecimal and the inode in decimal.
constexpr LockedFile kLockFile{0xfe, 0x00, 10952887};

struct HolderCase {
  const char* name;
  std::string procLocks;
  // -1 marks no holder because 0 is a real answer: the kernel shows pid 0 for a holder outside the
  // reader's pid namespace.
  pid_t pid;  // -1: not held
  bool exclusive;
};

// The inode must match, and a matching device is preferred. An entry with the right inode on
// another device counts when no better one follows: 13 on 00:2f is the holder alone, but loses to
// 14 on fe:00 even though it is listed first.
const HolderCase kHolderCases[] = {
    {"held", "1: FLOCK  ADVISORY  WRITE 4711 fe:00:10952887 0 EOF\n", 4711, true},
    {"held among others",
     "1: POSIX  ADVISORY  WRITE 99 fe:00:10952887 0 EOF\n"
     "2: FLOCK  ADVISORY  WRITE 12 fe:00:10952888 0 EOF\n"
     "3: FLOCK  ADVISORY  WRITE 13 08:01:10952887 0 EOF\n"
     "4: FLOCK  ADVISORY  WRITE 4711 fe:00:10952887 0 EOF\n",
     4711, true},
    {"a shared lock", "1: FLOCK  ADVISORY  READ 77 fe:00:10952887 0 EOF\n", 77, false},
    {"a waiter is not a holder",
     "1: FLOCK  ADVISORY  WRITE 4711 fe:00:10952887 0 EOF\n"
     "1: -> FLOCK  ADVISORY  WRITE 5000 fe:00:10952887 0 EOF\n",
     4711, true},
    {"only a waiter", "1: -> FLOCK  ADVISORY  WRITE 5000 fe:00:10952887 0 EOF\n", -1, false},
    {"a POSIX lock is not the door's", "1: POSIX  ADVISORY  WRITE 99 fe:00:10952887 0 EOF\n", -1,
     false},
    {"another inode", "1: FLOCK  ADVISORY  WRITE 12 fe:00:10952888 0 EOF\n", -1, false},
    {"the inode on another device number", "1: FLOCK  ADVISORY  WRITE 13 00:2f:10952887 0 EOF\n",
     13, true},
    {"the device that matches comes first",
     "1: FLOCK  ADVISORY  WRITE 13 00:2f:10952887 0 EOF\n"
     "2: FLOCK  ADVISORY  WRITE 14 fe:00:10952887 0 EOF\n",
     14, true},
    {"a holder outside this view", "1: FLOCK  ADVISORY  WRITE 0 fe:00:10952887 0 EOF\n", 0, true},
    {"a line cut short", "1: FLOCK  ADVISORY  WRITE 4711 fe:00:109528", -1, false},
    {"nothing", "", -1, false},
};

TEST(FindFlockHolder, TheProcessThatHoldsTheLockFile) {
  for (const auto& row : kHolderCases) {
    const auto holder = FindFlockHolder(row.procLocks, kLockFile);
    if (row.pid < 0) {
      EXPECT_FALSE(holder) << row.name;
      continue;
    }
    ASSERT_TRUE(holder) << row.name;
    EXPECT_EQ(holder->pid, row.pid) << row.name;
    EXPECT_EQ(holder->exclusive, row.exclusive) << row.name;
  }
}

}  // namespace
}  // namespace nodeguard::launcher
