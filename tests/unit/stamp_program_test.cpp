/*
 * Runs lockstamp's RunLockstamp and NormaliseName on made-up drop files and checks what they leave
 * behind: the drawn screen, the run record, the way the program ended and the marker NODELOCK.DAT.
 * DropFor builds a drop file, RunStamp runs the program on a rig's console and turns its end into
 * a plain value, and ScreenRow and Trimmed read the result back from the screen. Most cases use
 * files held in memory, where open, create, write and close errors can be arranged; one test works
 * in a real temporary directory. Tables hold the variants, and each row starts with a fresh rig.
 */
#include "stamp/stamp_program.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <optional>

#include <gtest/gtest.h>

#include "common/program_end.h"
#include "platform/host_files.h"
#include "tests/support/fake_console.h"
#include "tests/support/golden_screen.h"
#include "tests/support/memory_files.h"

namespace nodeguard {
namespace {

// The last line gets its CR LF too, and an empty list gives an empty text.
std::string DropText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string DropFor(const std::string& bbs, const std::string& first, const std::string& last) {
  return DropText({bbs, "HARBOR", "SYSOP", "COM1", "2400 BAUD,N,8,1", "0", first, last, "-1", "1"});
}

const std::string kQuietHarbor = DropFor("The Quiet Harbor BBS", "JOHN", "SMITH");

// RunLockstamp may return its ProgramEnd or throw it from deeper down; both come back as the
// return value, so a test checks them alike. Other exceptions pass through and fail the test.
// Without a record from the caller, the run fills a local one that is dropped.
ProgramEnd RunStamp(testing::ConsoleRig& rig, DosFileSystem& files,
                    const std::vector<std::string>& arguments, RunRecord* record = nullptr) {
  RunRecord ignored;
  try {
    return RunLockstamp(rig.console, files, record ? *record : ignored, arguments);
  } catch (const ProgramEnd& end) {
    return end;
  }
}

// Columns count from 1 and string indexes from 0, so column 21 is at index 20. The row keeps its
// trailing blanks.
std::string ScreenRow(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) text += screen.At(column, row).ch;
  return text;
}

// For a text of blanks alone, or an empty one, the search gives npos, and npos + 1 wraps to 0, so
// everything is erased. Leading blanks stay.
std::string Trimmed(std::string text) { return text.erase(text.find_last_not_of(' ') + 1); }

TEST(RunLockstamp, NormalRunDrawsTheBoxAndWritesTheMarker) {
  testing::ConsoleRig rig;
  testing::MemoryFiles files;
  files.files["/bbs/line1\\DORINFO1.DEF"] = kQuietHarbor;
  RunRecord record;
  // The second argument must have no effect: the drop file is looked for under the first one
  // alone.
  const ProgramEnd end = RunStamp(rig, files, {"/bbs/line1", "ignored"}, &record);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.report, "");
  EXPECT_EQ(end.reason, EndReason::kMarkerWritten);
  EXPECT_EQ(record.caller, std::optional<NameText>("John Smith"));
  EXPECT_EQ(record.bbs, std::optional<LineText>("The Quiet Harbor BBS"));
  EXPECT_FALSE(rig.console.directWrites);
  // A normal run ends without waiting; the pause belongs to the missing drop file.
  EXPECT_TRUE(rig.clock.pauses.empty());
  EXPECT_EQ(files.files["NODELOCK.DAT"], "John Smith\r\nThe Quiet Harbor BBS\r\n");
  EXPECT_TRUE(testing::MatchesGoldenScreen(rig.screen, "stamp_normal_run"));
}

TEST(RunLockstamp, MissingDropFileLeavesTheMarkerUntouched) {
  testing::ConsoleRig rig;
  testing::MemoryFiles files;
  files.files["NODELOCK.DAT"] = "Earlier Holder\r\nBBS\r\n";
  RunRecord record;
  const ProgramEnd end = RunStamp(rig, files, {"/bbs/line1"}, &record);
  // A missing drop file also ends with code 0 and no report, so the reason is what tells the two
  // ends apart.
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.report, "");
  EXPECT_EQ(end.reason, EndReason::kDropFileNotFound);
  EXPECT_EQ(record.dropFile.str(), "/bbs/line1\\DORINFO1.DEF");
  EXPECT_FALSE(record.caller.has_value());
  EXPECT_EQ(rig.clock.pauses, std::vector<unsigned>{2000});
  // The one open is the try at the drop file. The marker is not even opened, which comparing its
  // contents alone would not show.
  EXPECT_EQ(files.opens, 1);
  EXPECT_EQ(files.files["NODELOCK.DAT"], "Earlier Holder\r\nBBS\r\n");
  EXPECT_TRUE(testing::MatchesGoldenScreen(rig.screen, "stamp_missing_drop_file"));
}

struct DropDirCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string boundPath;  // the drop file's name as opened
  std::string message;    // the missing-drop-file line
};

// Defined above the table that uses it: objects at namespace scope in one file are initialised in
// the order they are written.
const std::string k80(80, 'd');

// An argument of one character counts as none, and a longer one gets a backslash even if it
// already ends in one. At 80 characters the directory is full: "xyz" is cut off and no backslash
// fits. The name as opened is then cut to 79 characters, here all 'd', while the message still
// shows the 80 and DORINFO1.DEF whole.
const std::vector<DropDirCase> kDropDirCases = {
    {"no argument", {}, "DORINFO1.DEF", "\xFE Nodeguard Error: DORINFO1.DEF not found!"},
    {"one character", {"."}, "DORINFO1.DEF", "\xFE Nodeguard Error: DORINFO1.DEF not found!"},
    {"C:", {"C:"}, "C:\\DORINFO1.DEF", "\xFE Nodeguard Error: C:\\DORINFO1.DEF not found!"},
    {"trailing backslash gives two", {"C:\\LINE1\\"}, "C:\\LINE1\\\\DORINFO1.DEF",
     "\xFE Nodeguard Error: C:\\LINE1\\\\DORINFO1.DEF not found!"},
    {"80 characters and more cut to 80 with no backslash", {k80 + "xyz"}, (k80 + "DORI").substr(0, 79),
     "\xFE Nodeguard Error: " + k80 + "DORINFO1.DEF not found!"},
};

TEST(RunLockstamp, DropDirFromTheFirstArgument) {
  for (const auto& row : kDropDirCases) {
    testing::ConsoleRig found;
    testing::MemoryFiles files;
    files.files[row.boundPath] = kQuietHarbor;
    EXPECT_EQ(RunStamp(found, files, row.arguments).exitCode, 0) << row.name;
    // The exit code is 0 with or without a drop file, so the marker is the proof that the file was
    // found under exactly boundPath.
    EXPECT_EQ(files.files.count("NODELOCK.DAT"), 1u) << row.name;

    testing::ConsoleRig missing;
    testing::MemoryFiles none;
    // The same argument again with no files at all, to read the name back from the error message.
    // The longest message has 122 characters: 80 fill row 5 and 42 go on in row 6.
    RunStamp(missing, none, row.arguments);
    // A message longer than a row goes on in the next one.
    const std::string shown = Trimmed(ScreenRow(missing.screen, 5) + ScreenRow(missing.screen, 6));
    EXPECT_EQ(shown, row.message) << row.name;
  }
}

struct BoxCase {
  const char* name;
  std::string drop;
  std::string bbsRow;     // row 5 from column 21, up to the frame
  std::string callerRow;  // row 6 from column 21
  std::string marker;
};

// 26 letters and 9 digits: exactly the 35 characters a name may have.
const std::string k35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";
const std::string kLongBbs = "The Quiet Harbor Bulletin Board System of Lower Eastmarch";

// A first name of 35 starts at column 21 and ends at 55, leaving no room for a blank or the last
// name. Lines absent from a short drop file read as empty, and the marker still gets both its line
// ends, so an empty drop file gives two empty lines.
const std::vector<BoxCase> kBoxCases = {
    {"BBS name cut to 35", DropFor(kLongBbs, "JOHN", "SMITH"), kLongBbs.substr(0, 35), "John Smith",
     "John Smith\r\n" + kLongBbs.substr(0, 35) + "\r\n"},
    {"first name of 35 ends at column 55", DropFor("BBS", k35, "SMITH"), "BBS",
     "Abcdefghijklmnopqrstuvwxyz123456789", "Abcdefghijklmnopqrstuvwxyz123456789\r\nBBS\r\n"},
    {"empty last name", DropFor("BBS", "SYSOP", ""), "BBS", "Sysop", "Sysop\r\nBBS\r\n"},
    {"a drop file of one line", "Lone BBS", "Lone BBS", "", "\r\nLone BBS\r\n"},
    {"an empty drop file", "", "", "", "\r\n\r\n"},
    {"LF-only line ends", "BBS\n2\n3\n4\n5\n6\nMARY\nJONES\n", "BBS", "Mary Jones",
     "Mary Jones\r\nBBS\r\n"},
};

TEST(RunLockstamp, BoxAndMarkerShowTheDropFileValues) {
  for (const auto& row : kBoxCases) {
    testing::ConsoleRig rig;
    testing::MemoryFiles files;
    files.files["DORINFO1.DEF"] = row.drop;
    EXPECT_EQ(RunStamp(rig, files, {}).exitCode, 0) << row.name;
    // Index 20 and length 57 cover columns 21 to 77, the space up to the frame. Column 78 is
    // checked on its own below, so a long value that pushed or overwrote the frame would show.
    EXPECT_EQ(Trimmed(ScreenRow(rig.screen, 5).substr(20, 57)), row.bbsRow) << row.name;
    EXPECT_EQ(Trimmed(ScreenRow(rig.screen, 6).substr(20, 57)), row.callerRow) << row.name;
    EXPECT_EQ(rig.screen.At(78, 5).ch, 0xBA) << row.name;
    EXPECT_EQ(rig.screen.At(78, 6).ch, 0xBA) << row.name;
    EXPECT_EQ(files.files["NODELOCK.DAT"], row.marker) << row.name;
  }
}

// Zero means that the step succeeds. Each row sets one error, which lets the test add the three up
// to get the expected exit code.
struct MarkerFailureCase {
  const char* name;
  int createError;
  int writeError;
  std::string report;
  int closeError = 0;
};

// The code is padded to three digits in the report, and the address differs for create, write and
// close, so the report also tells which step failed.
const MarkerFailureCase kMarkerFailureCases[] = {
    {"read-only marker", 5, 0, "Runtime error 005 at 0002:0110.\r\n"},
    {"disk full", 0, 101, "Runtime error 101 at 0002:0120.\r\n"},
    {.name = "the marker's close fails", .createError = 0, .writeError = 0,
     .report = "Runtime error 162 at 0002:0130.\r\n", .closeError = 162},
};

TEST(RunLockstamp, MarkerFailureEndsWithTheRunTimeErrorAfterTheBox) {
  for (const auto& row : kMarkerFailureCases) {
    testing::ConsoleRig rig;
    testing::MemoryFiles files;
    files.files["DORINFO1.DEF"] = kQuietHarbor;
    if (row.createError) files.createErrors["NODELOCK.DAT"] = row.createError;
    files.writeError = row.writeError;
    if (row.closeError) files.closeErrors["NODELOCK.DAT"] = row.closeError;
    const ProgramEnd end = RunStamp(rig, files, {});
    EXPECT_EQ(end.exitCode, row.createError + row.writeError + row.closeError) << row.name;
    EXPECT_EQ(end.report, row.report) << row.name;
    // The box and the progress line were drawn before the marker was tried, and the error leaves
    // them on the screen with the cursor still on row 8.
    EXPECT_EQ(Trimmed(ScreenRow(rig.screen, 8)), " Putting door in use...") << row.name;
    EXPECT_EQ(rig.screen.CursorRow(), 8) << row.name;
  }
}

// The second run's lines are shorter than the first's, so a marker that was overwritten but not
// cut to length would keep a tail of the old text.
TEST(RunLockstamp, RunningTwiceLeavesOnlyTheSecondRunsLines) {
  char pattern[] = "/tmp/nodeguard-stamp-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::filesystem::path before = std::filesystem::current_path();
  // The program names its files without a directory here, so the process itself has to move. It
  // goes back before the directory is removed and the results are checked.
  std::filesystem::current_path(dir);
  host::HostFileSystem files;
  // The temporary stream closes at the end of the statement, so the drop file is complete before
  // the run. Its lower-case name must be found as DORINFO1.DEF.
  std::ofstream("dorinfo1.def", std::ios::binary)
      << DropFor("The Quiet Harbor Bulletin Board System", "BARTHOLOMEW", "FITZWILLIAMS");
  testing::ConsoleRig first;
  RunStamp(first, files, {});
  std::ofstream("dorinfo1.def", std::ios::binary) << DropFor("Harbor", "AL", "LI");
  testing::ConsoleRig second;
  const int exitCode = RunStamp(second, files, {}).exitCode;
  std::ifstream in("NODELOCK.DAT", std::ios::binary);
  std::ostringstream marker;
  marker << in.rdbuf();
  std::filesystem::current_path(before);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(marker.str(), "Al Li\r\nHarbor\r\n");
}

struct NameCase {
  const char* name;
  std::string firstName;
  std::string lastName;
  std::string callerName;
};

// Only A to Z after the first character are lowered; nothing is ever raised. In the cut case 18
// letters and a blank leave room for 16 characters of the last name, 35 in all. "\x8E" stands
// apart from "BERG" because B and E would be read as more hex digits.
const std::vector<NameCase> kNameCases = {
    {"upper case", "JOHN", "SMITH", "John Smith"},
    {"letters only lowered", "ANGUS", "McDONALD", "Angus Mcdonald"},
    {"apostrophe", "SEAN", "O'BRIEN", "Sean O'brien"},
    {"lower-case first letters stay", "john", "smith", "john smith"},
    {"one-letter last name", "JOHN", "Q", "John Q"},
    {"one-letter first name", "j", "DOE", "j Doe"},
    {"empty last name gives no blank", "SYSOP", "", "Sysop"},
    {"first name of 35 leaves no room", k35, "SMITH", "Abcdefghijklmnopqrstuvwxyz123456789"},
    {"cut at 35", "ABCDEFGHIJKLMNOPQR", "STUVWXYZ1234567890", "Abcdefghijklmnopqr Stuvwxyz12345678"},
    {"empty first name takes the last name alone", "", "SMITH", "Smith"},
    {"two empty names", "", "", ""},
    {"bytes 0x80-0xFF unchanged", "J\xDCRGEN", "\x8E" "BERG", "J\xDCrgen \x8E" "berg"},
    {"digits and punctuation unchanged", "R2-D2", "X-WING 9", "R2-d2 X-wing 9"},
};

TEST(NormaliseName, LowersEveryLetterAfterTheFirst) {
  for (const auto& row : kNameCases) {
    EXPECT_EQ(NormaliseName(NameText(row.firstName), NameText(row.lastName)).str(), row.callerName)
        << row.name;
  }
}

}  // namespace
}  // namespace nodeguard
