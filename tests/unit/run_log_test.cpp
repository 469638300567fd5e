// The sysop's log line of a run: what it names and how it tells each end.
#include "platform/run_log.h"

#include <csignal>

#include <gtest/gtest.h>

namespace nodeguard::host {
namespace {

// Sets each field that kFields spells out, so the two have to change together. comPort counts from
// zero: 1 is printed as COM2. The drop file's path is set too, but it reaches the line only when
// the run ends with the drop file not found.
RunRecord WholeRecord() {
  RunRecord record;
  record.dropFile = "/bbs/node2\\DORINFO1.DEF";
  record.door = LineText("Trade Wars");
  record.caller = NameText("JANE DOE");
  record.holder = NameText("John Smith");
  record.bbs = LineText("THE QUIET HARBOR BBS");
  record.comPort = 1;
  return record;
}

// Leaves the signal number alone; a test of a signal's end sets it on the result.
RunEnding Ending(EndReason reason, std::string cause = {}, std::string report = {}) {
  RunEnding ending;
  ending.end.reason = reason;
  ending.end.report = std::move(report);
  ending.cause = std::move(cause);
  return ending;
}

// writesMarker decides the tail of a failed run's line: with true the text closes with "; the
// marker was not written", with false nothing is added. The same drop file end is checked under
// both programs.
constexpr ProgramIdentity kLockbanr{.name = "lockbanr", .help = "", .writesMarker = false};
constexpr ProgramIdentity kLockstamp{.name = "lockstamp", .help = "", .writesMarker = true};

// What stands before the outcome for WholeRecord. It ends in a colon and a blank, so that a row's
// outcome can be appended as it is.
constexpr char kFields[] =
    "port COM2, door \"Trade Wars\", caller \"JANE DOE\", holder \"John Smith\", BBS \"THE QUIET "
    "HARBOR BBS\": ";

TEST(RunLog, EachEndOfLockbanrInTheSysopsWords) {
  struct Row {
    const char* name;
    RunEnding ending;
    bool failure;
    std::string outcome;
  };
  // Ends brought about by the caller, the clock or the local keyboard are no failures here; the
  // others are. A cause follows in brackets, and without one, as in the usage row, there are no
  // brackets. The run-time error's report loses its CR LF, so that the cause follows on the same
  // line after one blank.
  const Row rows[] = {
      {"a key", Ending(EndReason::kEndedByKey), false, "ended by a key"},
      {"timeout", Ending(EndReason::kTimedOut), false, "timed out after two minutes without a key"},
      {"carrier", Ending(EndReason::kCarrierLost), false, "carrier lost"},
      {"Ctrl-Break", Ending(EndReason::kBreak), false, "ended by Ctrl-Break at the local keyboard"},
      {"no line", Ending(EndReason::kNoDriver, "NODEGUARD_COM2 is not set"), true,
       "no line for the caller (NODEGUARD_COM2 is not set)"},
      {"no device",
       Ending(EndReason::kNoDriver, "NODEGUARD_COM2=/dev/ttyS1: cannot open it: Permission denied"),
       true, "no line for the caller (NODEGUARD_COM2=/dev/ttyS1: cannot open it: Permission denied)"},
      {"run-time error",
       Ending(EndReason::kRunError, "NODELOCK.DAT: No such file or directory",
              "Runtime error 002 at 0002:0010.\r\n"),
       true, "Runtime error 002 at 0002:0010. (NODELOCK.DAT: No such file or directory)"},
      {"drop file", Ending(EndReason::kDropFileNotFound, "/bbs/node2/DORINFO1.DEF: No such file"),
       true, "drop file not found: \"/bbs/node2\\DORINFO1.DEF\" (/bbs/node2/DORINFO1.DEF: No such file)"},
      {"usage", Ending(EndReason::kUsage), true, "usage shown: fewer than two arguments"},
  };
  for (const Row& row : rows) {
    const LogLine line = FormatRunLog(kLockbanr, WholeRecord(), row.ending);
    EXPECT_EQ(line.failure, row.failure) << row.name;
    EXPECT_EQ(line.text, kFields + row.outcome) << row.name;
  }
}

TEST(RunLog, LockstampSaysWhetherTheMarkerWasWritten) {
  // Door, holder and port are left unset, and the line then leaves them out rather than showing
  // empty quotes.
  RunRecord record;
  record.caller = NameText("John Smith");
  record.bbs = LineText("QUILL");
  EXPECT_EQ(FormatRunLog(kLockstamp, record, Ending(EndReason::kMarkerWritten)).text,
            "caller \"John Smith\", BBS \"QUILL\": marker NODELOCK.DAT written");
  RunEnding error = Ending(EndReason::kRunError, "NODELOCK.DAT: No space left on device",
                           "Runtime error 101 at 0002:0120.\r\n");
  const LogLine failed = FormatRunLog(kLockstamp, record, error);
  EXPECT_TRUE(failed.failure);
  EXPECT_EQ(failed.text, "caller \"John Smith\", BBS \"QUILL\": Runtime error 101 at 0002:0120. "
                         "(NODELOCK.DAT: No space left on device); the marker was not written");
  // With no field to name, the line starts at the outcome, without a leading colon. No cause is
  // given either, so the path is followed directly by the marker's tail.
  record = RunRecord{};
  record.dropFile = "DORINFO1.DEF";
  EXPECT_EQ(FormatRunLog(kLockstamp, record, Ending(EndReason::kDropFileNotFound)).text,
            "drop file not found: \"DORINFO1.DEF\"; the marker was not written");
}

// lockbanr joins the first name, a blank and the last name: a caller without a last
// name is "WREN " to it, "WREN" in the record.
TEST(RunLog, NamesWithoutTheBlanksAroundThem) {
  RunRecord record;
  record.caller = NameText("WREN ");
  record.holder = NameText(" Mary O'brien");
  EXPECT_EQ(FormatRunLog(kLockbanr, record, Ending(EndReason::kEndedByKey)).text,
            "caller \"WREN\", holder \"Mary O'brien\": ended by a key");
  // A name that was set but trims to nothing still shows as caller "", unlike a name never set,
  // which is left out.
  record.caller = NameText(" ");
  EXPECT_EQ(FormatRunLog(kLockbanr, record, Ending(EndReason::kEndedByKey)).text,
            "caller \"\", holder \"Mary O'brien\": ended by a key");
}

TEST(RunLog, ASignalIsNamed) {
  RunEnding ending = Ending(EndReason::kSignal);
  ending.signal = SIGTERM;
  EXPECT_EQ(FormatRunLog(kLockbanr, RunRecord{}, ending).text, "ended by SIGTERM");
  // A real-time signal is counted from SIGRTMIN, whose value can differ between systems, so only
  // the failure flag is checked here and not the wording.
  ending.signal = SIGRTMIN + 2;
  EXPECT_TRUE(FormatRunLog(kLockbanr, RunRecord{}, ending).failure);
}

TEST(RunLog, ACallersBytesCannotBreakTheLine) {
  RunRecord record;
  // NameText takes bytes of the DOS character set. The line feed, carriage return and escape in
  // this name must not reach the line as such, or the rest would read as a record of its own.
  record.caller = NameText("EVE\nlockbanr[1]: forged\r\x1b[2J");
  record.holder = NameText("\xFE\xDB");
  const std::string text = FormatRunLog(kLockbanr, record, Ending(EndReason::kEndedByKey)).text;
  EXPECT_EQ(text.find_first_of("\n\r\x1b"), std::string::npos) << text;
  // In that character set 0xFE is the black square U+25A0 and 0xDB the full block U+2588, so high
  // bytes come out as glyphs and are not dropped.
  EXPECT_NE(text.find("holder \"\u25A0\u2588\""), std::string::npos) << text;
}

// A cause quotes what the host was given (a line-table value, a path): whatever it
// holds, the record as the log and standard error get it is one printable line.
TEST(RunLog, EveryCauseAndFieldIsEscapedInTheRecord) {
  // 0xC2 0x9B is the UTF-8 form of the control U+009B. The literal is split before 2J because a
  // hex escape takes every hex digit that follows, and the 2 would become part of it.
  const std::string forged = "NODEGUARD_COM1=fd:\n<13>FAKE: forged record\x1b[2J\x07\xC2\x9B" "2J";
  RunRecord record = WholeRecord();
  record.dropFile = "/bbs/\x9B" "2J";
  const struct {
    const char* name;
    RunEnding ending;
  } rows[] = {
      {"no line", Ending(EndReason::kNoDriver, forged)},
      {"run-time error", Ending(EndReason::kRunError, forged, "Runtime error 002 at 0002:0010.\r\n")},
      {"drop file", Ending(EndReason::kDropFileNotFound, forged)},
  };
  for (const auto& row : rows) {
    const std::string text = RecordText(FormatRunLog(kLockbanr, record, row.ending));
    EXPECT_NE(text.find("NODEGUARD_COM1=fd:\\x0a<13>FAKE: forged record\\x1b[2J\\x07\\u009b2J"),
              std::string::npos)
        << row.name << ": " << text;
    for (const char ch : text) {
      // Where char is signed, bytes from 0x80 up are negative and would fail the test against
      // 0x20, though they may belong to a glyph's UTF-8.
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && byte != 0x9B) << row.name << ": " << text;
    }
  }
  EXPECT_NE(RecordText(FormatRunLog(kLockbanr, record, rows[2].ending)).find("\"/bbs/\u00a22J\""),
            std::string::npos)
      << "a name's bytes stay glyphs (0x9B is the cent sign)";
}

TEST(RunLog, TheNodesDropDirectoryAndTheLineOpened) {
  // The drop directory leads the fields, and the opened line follows its port in brackets. The
  // other tests pass no setting and get neither.
  const RunSetting setting{.dropDir = "/bbs/node2", .line = "fd:5, utf8"};
  EXPECT_EQ(FormatRunLog(kLockbanr, WholeRecord(), Ending(EndReason::kEndedByKey), setting).text,
            "drop directory \"/bbs/node2\", port COM2 (fd:5, utf8), door \"Trade Wars\", caller "
            "\"JANE DOE\", holder \"John Smith\", BBS \"THE QUIET HARBOR BBS\": ended by a key");
}

}  // namespace
}  // namespace nodeguard::host
