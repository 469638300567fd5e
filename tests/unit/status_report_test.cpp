/*
 * Builds StatusFacts by hand and checks the exact text FormatStatus makes of them and, in several
 * tests, the exit code StatusExitCode gives, so no door, lock or process is touched.
 * HeldByLockdoor supplies a door in use with record and marker in agreement, and most tests change
 * a field or two of their own copy. The expectations fix a precedence: a problem displaces the
 * rest of the report, then a holder decides between "in use" and "free", and only then do record
 * and marker add lines.
 */
#include "launcher/status/status_report.h"

#include <string>

#include <gtest/gtest.h>

#include "launcher/base/exit_codes.h"

namespace nodeguard::launcher {
namespace {

StatusFacts HeldByLockdoor() {
  StatusFacts facts;
  facts.doorDir = "/bbs/doors/tw";
  facts.lockFileExists = true;
  // The process number must equal the record's below: that match is what lets the report show the
  // record's directory and start time as this holder's.
  facts.holder = HolderProcess{4711, "lockdoor", "bbs", false};
  facts.record = LockRecord{4711, "/bbs/node2", std::nullopt, "2026-12-22T21:04:05+0100", "bbs1", "", ""};
  facts.marker = MarkerInfo{NameText("Mary O'brien"), LineText("Velkor Station BBS")};
  return facts;
}

TEST(FormatStatus, HeldByALockdoor) {
  const StatusFacts facts = HeldByLockdoor();
  EXPECT_EQ(FormatStatus(facts),
            "/bbs/doors/tw: in use\n"
            "  holder:               lockdoor (process 4711, user bbs)\n"
            "  drop-file directory:  /bbs/node2\n"
            "  since:                2026-12-22T21:04:05+0100\n"
            "  caller:               Mary O'brien\n"
            "  BBS:                  Velkor Station BBS\n");
  EXPECT_EQ(StatusExitCode(facts), kStatusHeld);
}

TEST(FormatStatus, FreeWithAndWithoutALockFile) {
  StatusFacts facts;
  facts.doorDir = "/bbs/doors/tw";
  EXPECT_EQ(FormatStatus(facts), "/bbs/doors/tw: free (no node has used it yet)\n");
  EXPECT_EQ(StatusExitCode(facts), kStatusFree);
  // The lock file's presence alone does not mean "in use": with no holder the door stays free, and
  // only the "no node has used it yet" remark goes. The record set next is not shown either.
  facts.lockFileExists = true;
  facts.record = LockRecord{4711, "/bbs/node2", std::nullopt, "t", "", "", ""};  // left by a lockdoor that was killed
  EXPECT_EQ(FormatStatus(facts), "/bbs/doors/tw: free\n");
  EXPECT_EQ(StatusExitCode(facts), kStatusFree);
}

TEST(FormatStatus, AMarkerLeftBehindIsNamedAsSuch) {
  StatusFacts facts;
  facts.doorDir = "/d";
  facts.lockFileExists = true;
  facts.marker = MarkerInfo{NameText("John Smith"), LineText("Velkor Station BBS")};
  EXPECT_EQ(FormatStatus(facts),
            "/d: free\n"
            "  marker left behind:   John Smith, Velkor Station BBS (the next holder removes it)\n");
}

TEST(FormatStatus, AHolderWithoutItsOwnRecordIsShownAsNoLockdoor) {
  StatusFacts facts = HeldByLockdoor();
  // 5123 against the record's 4711: the record is reported as left behind, and its directory and
  // start time are withheld, since they would describe the wrong process.
  facts.holder = HolderProcess{5123, "flock", "mallory", false};
  facts.marker.reset();
  EXPECT_EQ(FormatStatus(facts),
            "/bbs/doors/tw: in use\n"
            "  holder:               flock (process 5123, user mallory)\n"
            "  record:               left by process 4711, which does not hold the lock\n"
            "  marker:               none\n");
  facts.record.reset();
  EXPECT_NE(FormatStatus(facts).find("  record:               none from this holder"),
            std::string::npos);
  // A reason why the record could not be read takes the place of the "none from this holder"
  // wording.
  facts.recordProblem = "not readable here: Permission denied";
  EXPECT_NE(FormatStatus(facts).find("  record:               not readable here"),
            std::string::npos);
  EXPECT_EQ(StatusExitCode(facts), kStatusHeld);
}

TEST(FormatStatus, CodePage437NamesShowAsTheirGlyphs) {
  StatusFacts facts = HeldByLockdoor();
  // Marker text is code page 437, so each byte becomes a glyph: 0x94 is ö (C3 B6 in UTF-8), 0x1B
  // the left arrow (E2 86 90), and 0xC9 0xCD the double box corner and edge.
  facts.marker = MarkerInfo{NameText("J\x94rg \x1B[2J"), LineText("\xC9\xCD BBS")};
  const std::string report = FormatStatus(facts);
  EXPECT_NE(report.find("caller:               J\xC3\xB6rg \xE2\x86\x90[2J\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("BBS:                  \xE2\x95\x94\xE2\x95\x90 BBS\n"), std::string::npos)
      << report;
  EXPECT_EQ(report.find('\x1B'), std::string::npos) << "an escape reached the sysop's terminal";
}

TEST(FormatStatus, ControlCharactersInTheRecordAreNotSent) {
  StatusFacts facts = HeldByLockdoor();
  // Unlike the marker's text, the record's is not mapped to glyphs: a control byte is spelled out,
  // 0x1B as the four characters \x1b.
  facts.record->dropDir = "/bbs/\x1B]0;owned\x07";
  const std::string report = FormatStatus(facts);
  EXPECT_NE(report.find("/bbs/\\x1b]0;owned\\x07\n"), std::string::npos) << report;
}

// What another user can plant (the record, the process's name, the door's path):
// nothing of it reaches the terminal as a control, C0, C1 or broken UTF-8.
TEST(FormatStatus, NothingButPrintableTextAndLineEnds) {
  StatusFacts facts = HeldByLockdoor();
  // The literal is split because a hex escape takes all hex digits that follow: unsplit, the 2
  // would join \x9B.
  facts.doorDir = "/bbs/\x9B" "2J";
  facts.holder->command = "\xC2\x9D" "0;title\xC2\x9C";
  facts.record->dropDir = "\xC2\x9B" "1;1H\x85\xFF";
  facts.record->started = "\x1B[31m";
  const std::string held = FormatStatus(facts);
  EXPECT_NE(held.find("/bbs/\\x9b2J: in use\n"), std::string::npos) << held;
  EXPECT_NE(held.find("holder:               \\u009d0;title\\u009c (process 4711"),
            std::string::npos)
      << held;
  EXPECT_NE(held.find("drop-file directory:  \\u009b1;1H\\x85\\xff\n"), std::string::npos)
      << held;
  // With no holder the report takes its "free" form, which brings the marker problem's text to the
  // output.
  facts.record.reset();
  facts.holder.reset();
  facts.marker.reset();
  facts.markerProblem = "NODELOCK.DAT\x1B[2J is a link";
  const std::string free = FormatStatus(facts);
  EXPECT_NE(free.find("marker:               NODELOCK.DAT\\x1b[2J is a link\n"),
            std::string::npos)
      << free;
  facts.problem = "\x07\x1B]0;x";
  const std::string unknown = FormatStatus(facts);
  for (const std::string& report : {held, free, unknown}) {
    for (std::size_t i = 0; i < report.size(); ++i) {
      const auto byte = static_cast<unsigned char>(report[i]);
      // C2 followed by a byte below A0 encodes U+0080 to U+009F. At the last index report[i + 1]
      // is the string's terminating null, so a C2 at the very end fails too. Refusing 0x9B
      // anywhere works only while the texts here hold no character with that byte in its encoding,
      // such as Û (C3 9B).
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F && byte != 0x9B &&
                                   !(byte == 0xC2 && static_cast<unsigned char>(report[i + 1]) < 0xA0)))
          << "byte " << i << " of\n" << report;
    }
  }
}

TEST(FormatStatus, WhatCannotBeToldGoesAlone) {
  StatusFacts facts = HeldByLockdoor();
  // Holder, record and marker stay filled in, which shows that the problem outranks them in both
  // the text and the exit code.
  facts.problem = ".nodeguard.lock is a symbolic link";
  EXPECT_EQ(FormatStatus(facts),
            "/bbs/doors/tw: cannot tell whether the door is in use: .nodeguard.lock is a "
            "symbolic link\n");
  EXPECT_EQ(StatusExitCode(facts), kStatusUnknown);
}

TEST(FormatStatus, AHolderOutsideThisView) {
  StatusFacts facts = HeldByLockdoor();
  // Process number 0 with empty names stands for a holder that could not be identified; the last
  // field, false here, keeps it apart from one on another host.
  facts.holder = HolderProcess{0, {}, {}, false};
  facts.record.reset();
  EXPECT_NE(FormatStatus(facts).find("holder:               a process outside this system's view"),
            std::string::npos);
}

// The file system's lock, held on another host: the record is all there is to show.
TEST(FormatStatus, AHolderOnAnotherHostIsNamedByItsRecord) {
  StatusFacts facts = HeldByLockdoor();
  // With the last field true, the holder's 0 is not held against the record's 4711: the record
  // supplies the process number and host instead of being called left behind.
  facts.holder = HolderProcess{0, {}, {}, true};
  EXPECT_EQ(FormatStatus(facts),
            "/bbs/doors/tw: in use\n"
            "  holder:               lockdoor (process 4711) on host bbs1\n"
            "  drop-file directory:  /bbs/node2\n"
            "  since:                2026-12-22T21:04:05+0100\n"
            "  caller:               Mary O'brien\n"
            "  BBS:                  Velkor Station BBS\n");
  EXPECT_EQ(StatusExitCode(facts), kStatusHeld);

  facts.record->host = "\x1B[2Jbbs1";
  EXPECT_NE(FormatStatus(facts).find("on host \\x1b[2Jbbs1\n"), std::string::npos);
  // An empty host name falls back to "another host", while the record's process number is still
  // given.
  facts.record->host.clear();
  EXPECT_NE(FormatStatus(facts).find("lockdoor (process 4711) on another host\n"),
            std::string::npos);
  // The caller and BBS lines come from the marker, so they remain when the record is gone.
  facts.record.reset();
  EXPECT_EQ(FormatStatus(facts),
            "/bbs/doors/tw: in use\n"
            "  holder:               a process on another host\n"
            "  record:               none from this holder (not a lockdoor, or the lock file "
            "is not writable for it)\n"
            "  caller:               Mary O'brien\n"
            "  BBS:                  Velkor Station BBS\n");
}

}  // namespace
}  // namespace nodeguard::launcher
