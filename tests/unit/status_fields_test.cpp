/*
 * Checks the one-line key="value" form of a door's status, from the quoting of a single value up
 * to the exit code of a run over several doors. The quoting table is used twice: against the exact
 * escapes expected, and through Unquote to show that no byte is lost. The status rows start from
 * one set of facts about a held door, or from an empty one, and change a few of them, so that each
 * row shows what those facts decide. Whole lines are compared, which makes the order of the fields
 * and the blanks between them part of the check.
 */
#include "launcher/status/status_fields.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/base/exit_codes.h"
#include "launcher/status/quoted_value.h"
#include "launcher/status/status_report.h"

namespace nodeguard::launcher {
namespace {

// The value is a std::string because one row holds a NUL byte, at which a plain C string would
// end.
struct QuoteCase {
  const char* name;
  std::string value;
  std::string quoted;
};

// Expected texts in raw literals hold their backslashes as characters: \x1b there is four
// characters, not one byte. Well-formed UTF-8 from U+00A0 up stays, apart from the separators
// U+2028 and U+2029; C1 controls and bytes that form no valid sequence are escaped byte by byte.
// The explicit length 7 keeps the leading NUL, which would otherwise end the string at once.
const QuoteCase kQuoteCases[] = {
    {"empty", "", R"("")"},
    {"plain", "/bbs/doors/tw", R"("/bbs/doors/tw")"},
    {"blanks", "Trade Wars  2002", R"("Trade Wars  2002")"},
    {"a key=value inside", "a=\"b\" c", R"("a=\"b\" c")"},
    {"quotes and a backslash", "Mary \"O'brien\" \\x41", R"("Mary \"O'brien\" \\x41")"},
    {"line ends and a tab", "one\ntwo\r\nthree\tfour", R"("one\ntwo\r\nthree\tfour")"},
    {"other C0 controls and DEL", std::string("\x00\x1b[2J\x07\x7f", 7), R"("\x00\x1b[2J\x07\x7f")"},
    {"UTF-8 stays", "J\xC3\xB6rg \xE2\x95\x94\xE2\x95\x90", "\"J\xC3\xB6rg \xE2\x95\x94\xE2\x95\x90\""},
    {"a CP437 byte that is not UTF-8", "J\x94rg", R"("J\x94rg")"},
    {"a C1 control as UTF-8, each byte", "\xC2\x9B" "2J\xC2\x85", R"("\xc2\x9b2J\xc2\x85")"},
    {"a raw C1 byte", "\x9B" "1m", R"("\x9b1m")"},
    {"a cut-off sequence", "ab\xE2\x95", R"("ab\xe2\x95")"},
    {"an overlong slash", "\xC0\xAF", R"("\xc0\xaf")"},
    {"the line and paragraph separators, each byte", "a\xE2\x80\xA8" "b\xE2\x80\xA9",
     R"("a\xe2\x80\xa8b\xe2\x80\xa9")"},
    {"U+00A0 and beyond stay", "\xC2\xA0\xF0\x9F\x98\x80", "\"\xC2\xA0\xF0\x9F\x98\x80\""},
};

TEST(QuotedValue, EscapesWhatCouldBreakTheLineOrReachATerminal) {
  for (const auto& row : kQuoteCases) EXPECT_EQ(QuotedValue(row.value), row.quoted) << row.name;
}

// Read back as a C string's escapes are read: the bytes come back as they were.
std::string Unquote(std::string_view quoted) {
  std::string value;
  // Starts after the opening quote and stops before the closing one.
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      value += quoted[i];
      continue;
    }
    const char kind = quoted[++i];
    // Exactly two digits are read, so \x9b2J gives the byte 0x9B followed by the text 2J. Adding 2
    // leaves i on the last digit, and the loop's own step moves past it.
    if (kind == 'x') {
      value += static_cast<char>(std::stoi(std::string(quoted.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      // An escaped quote or backslash stands for itself, which is the last branch.
      value += kind == 'n' ? '\n' : kind == 'r' ? '\r' : kind == 't' ? '\t' : kind;
    }
  }
  return value;
}

TEST(QuotedValue, ReadsBackByteForByteAndHoldsNoLineEndOrBareQuote) {
  for (const auto& row : kQuoteCases) {
    const std::string quoted = QuotedValue(row.value);
    EXPECT_EQ(Unquote(quoted), row.value) << row.name;
    EXPECT_EQ(quoted.find('\n'), std::string::npos) << row.name;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
      // Steps over the escaped character, so that \" is not taken for a bare quote. A bare one
      // would end the value early for a reader of the line.
      if (quoted[i] == '\\') ++i;
      else EXPECT_NE(quoted[i], '"') << row.name;
    }
  }
  // In ascending order no lead byte is followed by a continuation byte, so nothing from 0x80 up
  // forms valid UTF-8 here and those bytes are tested as stray ones.
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  EXPECT_EQ(Unquote(QuotedValue(everyByte)), everyByte);
}

// The fields between state and note as they stand when nothing is known of a holder or a marker.
// Both a free door and one that cannot be told use them.
constexpr const char* kEmptyTail =
    R"(holder="" host="" pid="" command="" user="" node="" drop="" since="" caller="" bbs="")";

// The holder's process number and the record's are the same, 4711, which makes the record count as
// the holder's own. The record's host equals the name the test passes for this host. The byte 0x94
// in the caller's name is printed as UTF-8, 0xC3 0xB6.
StatusFacts HeldByLockdoor() {
  StatusFacts facts;
  facts.doorDir = "/bbs/doors/trade wars";
  facts.lockFileExists = true;
  facts.holder = HolderProcess{4711, "lockdoor", "bbs", false};
  facts.record = LockRecord{4711, "/bbs/node2", 2, "2026-12-22T21:04:05+0100", "bbs1", "", ""};
  facts.marker = MarkerInfo{NameText("J\x94rg \"Jo\" O'brien"), LineText("Velkor Station BBS")};
  return facts;
}

struct FieldsCase {
  const char* name;
  StatusFacts facts;
  std::string line;
  int exitCode;
};

std::vector<FieldsCase> FieldsCases() {
  std::vector<FieldsCase> cases;
  cases.push_back({"held by a lockdoor of this host", HeldByLockdoor(),
                   "door=\"/bbs/doors/trade wars\" state=\"in-use\" holder=\"this-host\" "
                   "host=\"bbs1\" pid=\"4711\" command=\"lockdoor\" user=\"bbs\" node=\"2\" "
                   "drop=\"/bbs/node2\" since=\"2026-12-22T21:04:05+0100\" "
                   "caller=\"J\xC3\xB6rg \\\"Jo\\\" O'brien\" bbs=\"Velkor Station BBS\" "
                   "note=\"\" reason=\"\"\n",
                   kStatusHeld});
  StatusFacts elsewhere = HeldByLockdoor();
  // The lock is held from another host, with no process known here: pid 4711 and host bbs2 then
  // come from the record, and command and user stay empty.
  elsewhere.holder = HolderProcess{0, {}, {}, true};
  elsewhere.record->host = "bbs2";
  elsewhere.marker.reset();
  cases.push_back({"held from another host, no marker seen here", elsewhere,
                   "door=\"/bbs/doors/trade wars\" state=\"in-use\" holder=\"other-host\" "
                   "host=\"bbs2\" pid=\"4711\" command=\"\" user=\"\" node=\"2\" "
                   "drop=\"/bbs/node2\" since=\"2026-12-22T21:04:05+0100\" caller=\"\" bbs=\"\" "
                   "note=\"marker: none\" reason=\"\"\n",
                   kStatusHeld});
  StatusFacts flock = HeldByLockdoor();
  // Process 5123 holds the lock while the record names 4711. Node, drop and since are therefore
  // left empty and the note says whose record it is; caller and bbs come from the marker and stay.
  flock.holder = HolderProcess{5123, "flock", "mallory", false};
  cases.push_back({"held by a process whose record it is not", flock,
                   "door=\"/bbs/doors/trade wars\" state=\"in-use\" holder=\"this-host\" "
                   "host=\"bbs1\" pid=\"5123\" command=\"flock\" user=\"mallory\" node=\"\" "
                   "drop=\"\" since=\"\" caller=\"J\xC3\xB6rg \\\"Jo\\\" O'brien\" "
                   "bbs=\"Velkor Station BBS\" "
                   "note=\"record: left by process 4711, which does not hold the lock\" "
                   "reason=\"\"\n",
                   kStatusHeld});
  StatusFacts free;
  free.doorDir = "/d";
  cases.push_back({"free, never used", free,
                   std::string("door=\"/d\" state=\"free\" ") + kEmptyTail +
                       " note=\"lock file: none (no node has used the door yet)\" reason=\"\"\n",
                   kStatusFree});
  StatusFacts left = free;
  // With the lock file there, the note about a door never used goes away. A marker without a
  // holder changes the state's name, but the exit code is still that of a free door.
  left.lockFileExists = true;
  left.marker = MarkerInfo{NameText("John Smith"), LineText("Velkor")};
  cases.push_back({"a marker left behind", left,
                   "door=\"/d\" state=\"marker-left-behind\" holder=\"\" host=\"\" pid=\"\" "
                   "command=\"\" user=\"\" node=\"\" drop=\"\" since=\"\" caller=\"John Smith\" "
                   "bbs=\"Velkor\" note=\"\" reason=\"\"\n",
                   kStatusFree});
  // Holder, record and marker are all still set here, yet a problem outranks them: the line gives
  // only the door, the state and the reason.
  StatusFacts unknown = HeldByLockdoor();
  unknown.doorDir = "/bbs/\x1B]0;x\x07\ndoor";
  unknown.problem = ".nodeguard.lock is a symbolic link";
  // The line end is a separate ordinary literal, since inside a raw one \n would be two
  // characters.
  cases.push_back({"cannot tell, a hostile path", unknown,
                   std::string(R"(door="/bbs/\x1b]0;x\x07\ndoor" state="cannot-tell" )") +
                       kEmptyTail + R"( note="" reason=".nodeguard.lock is a symbolic link")" "\n",
                   kStatusUnknown});
  return cases;
}

TEST(FormatStatusFields, OneLineOfTheSameFieldsForEveryState) {
  for (const auto& row : FieldsCases()) {
    EXPECT_EQ(FormatStatusFields(row.facts, "bbs1"), row.line) << row.name;
    EXPECT_EQ(StatusExitCode(row.facts), row.exitCode) << row.name;
  }
}

TEST(FormatStatusFields, ADoorWithoutAnswer) {
  // The raw literal needs the delimiter x because its text contains a closing bracket followed by
  // a quote, which would end a plain one.
  EXPECT_EQ(FormatNoAnswerFields("/nfs/doors/tw"),
            std::string(R"(door="/nfs/doors/tw" state="cannot-tell" )") + kEmptyTail +
                R"x( note="" reason="the server does not answer (nothing within 2 s)")x" "\n");
  EXPECT_EQ(FormatNoAnswer("/nfs/doors/tw"),
            "/nfs/doors/tw: cannot tell: the server does not answer (nothing within 2 s)\n");
}

struct ExitCase {
  const char* name;
  std::vector<int> doors;
  int run;
};

// The answer doesn't depend on where the deciding door stands: in the last row cannot-tell is in
// the middle and still wins over the door in use before it.
const ExitCase kExitCases[] = {
    {"one door in use", {kStatusHeld}, kStatusHeld},
    {"one door free", {kStatusFree}, kStatusFree},
    {"one door that cannot be told", {kStatusUnknown}, kStatusUnknown},
    {"all free", {kStatusFree, kStatusFree, kStatusFree}, kStatusFree},
    {"one of several in use", {kStatusFree, kStatusHeld, kStatusFree}, kStatusHeld},
    {"all in use", {kStatusHeld, kStatusHeld}, kStatusHeld},
    {"one cannot be told among free ones", {kStatusFree, kStatusUnknown}, kStatusUnknown},
    {"one cannot be told, another in use", {kStatusHeld, kStatusUnknown, kStatusFree},
     kStatusUnknown},
};

TEST(StatusRunExitCode, CannotTellOverInUseOverFree) {
  // The rows below use the names and would pass with other numbers, so the numbers are fixed here.
  // The ranking isn't numeric: in use (0) wins over free (1), while cannot-tell (3) wins over
  // both, so neither the smallest nor the largest code would do.
  EXPECT_EQ(kStatusHeld, 0);
  EXPECT_EQ(kStatusFree, 1);
  EXPECT_EQ(kStatusUnknown, 3);
  for (const auto& row : kExitCases) EXPECT_EQ(StatusRunExitCode(row.doors), row.run) << row.name;
}

}  // namespace
}  // namespace nodeguard::launcher
