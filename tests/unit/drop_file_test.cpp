/*
 * Checks how DORINFO1.DEF is found, read and turned into a DropInfo. Tables of file texts go
 * through ReadDropFile on files held in memory, and DecodeLineRate is tried on speed texts alone.
 * CheckDropFile runs against a fake console, whose screen is then read back. A failure that ends
 * the program arrives as a thrown ProgramEnd, so the tests catch it and compare its exit code and
 * report. The last test runs the check and then the read on a real directory.
 */
#include "common/drop_file.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/program_end.h"
#include "platform/host_files.h"
#include "tests/support/fake_console.h"
#include "tests/support/memory_files.h"

namespace nodeguard {
namespace {

constexpr char kPath[] = "C:\\BBS\\LINE1\\DORINFO1.DEF";

// A drop file of the given lines, each followed by `end`.
std::string DropText(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

std::vector<std::string> DropLines(const std::string& port, const std::string& speed,
                                   const std::string& first, const std::string& last,
                                   const std::string& graphics) {
  return {"The Quiet Harbor BBS", "HARBOR", "SYSOP", port, speed, "0", first, last, "-1", graphics};
}

struct DropCase {
  const char* name;
  std::string content;
  std::int16_t comPort;
  std::uint16_t lineRate;
  bool ansiEnabled;
  std::string callerName;
};

// Exactly 35 characters, 26 letters and 9 digits, the longest caller name kept. k40 has five more,
// so that a cut shows.
const std::string k35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";
const std::string k40 = k35 + "+more";

const std::vector<DropCase> kDropCases = {
    {"COM1 at 2400 with ANSI", DropText(DropLines("COM1", "2400", "JOHN", "SMITH", "1")), 0, 2400,
     true, "JOHN SMITH"},
    {"COM0 is local operation", DropText(DropLines("COM0", "0 BAUD,N,8,1", "JOHN", "SMITH", "1")),
     -1, 0, true, "JOHN SMITH"},
    {"COM2", DropText(DropLines("COM2", "9600", "A", "B", "1")), 1, 9600, true, "A B"},
    {"a blank before the port number", DropText(DropLines("COM 2", "9600", "A", "B", "1")), 1, 9600,
     true, "A B"},
    {"the three characters are not examined", DropText(DropLines("XYZ3", "1200", "A", "B", "0")), 2,
     1200, false, "A B"},
    {"38400 BAUD,N,8,1 matches no test", DropText(DropLines("COM1", "38400 BAUD,N,8,1", "MARY", "JONES", "1")),
     0, 0, true, "MARY JONES"},
    {"a bare 57600", DropText(DropLines("COM1", "57600", "A", "B", "1")), 0, 0, true, "A B"},
    {"19200", DropText(DropLines("COM1", "19200", "A", "B", "1")), 0, 19200, true, "A B"},
    {"graphics 0 is off", DropText(DropLines("COM1", "2400", "A", "B", "0")), 0, 2400, false, "A B"},
    {"graphics 2 is off", DropText(DropLines("COM1", "2400", "A", "B", "2")), 0, 2400, false, "A B"},
    {"graphics -1 is off", DropText(DropLines("COM1", "2400", "A", "B", "-1")), 0, 2400, false, "A B"},
    {"graphics $1 is on", DropText(DropLines("COM1", "2400", "A", "B", "$1")), 0, 2400, true, "A B"},
    {"a file ending before line 10",
     DropText({"BBS", "", "", "COM1", "2400", "", "A", "B", "-1"}), 0, 2400, false, "A B"},
    {"a file of fewer than four lines", DropText({"BBS", "x"}), -1, 0, false, " "},
    {"an empty file", "", -1, 0, false, " "},
    {"a first name of 35 characters", DropText(DropLines("COM1", "2400", k35, "SMITH", "1")), 0, 2400,
     true, k35},
    {"names over 35 cut before they are joined",
     DropText(DropLines("COM1", "2400", "AL", k40, "1")), 0, 2400, true, ("AL " + k35).substr(0, 35)},
    {"an empty last name leaves a trailing blank", DropText(DropLines("COM1", "2400", "SYSOP", "", "1")),
     0, 2400, true, "SYSOP "},
    {"two empty names give one blank", DropText(DropLines("COM1", "2400", "", "", "1")), 0, 2400, true,
     " "},
    {"LF-only line ends read like CR LF", DropText(DropLines("COM2", "19200", "JOHN", "SMITH", "1"), "\n"),
     1, 19200, true, "JOHN SMITH"},
    {"CR-only line ends", DropText(DropLines("COM2", "1200", "JOHN", "SMITH", "1"), "\r"), 1, 1200, true,
     "JOHN SMITH"},
    {"Ctrl-Z after line 7 ends the text",
     DropText({"BBS", "", "", "COM1", "2400", "", "JOHN"}) + "\x1A" + DropText({"SMITH", "", "1"}),
     0, 2400, false,
     "JOHN "},
    {"the port number from a later line",
     DropText({"BBS", "", "", "COM", "3", "", "JOHN", "SMITH", "", "1"}), 2, 0, false, "SMITH "},
    {"hexadecimal port number", DropText(DropLines("COM$A", "2400", "A", "B", "1")), 9, 2400, true,
     "A B"},
    {"port number wraps at 16 bits", DropText(DropLines("COM-32768", "2400", "A", "B", "1")), 32767,
     2400, true, "A B"},
};

DropInfo ReadFrom(const std::string& content) {
  testing::MemoryFiles files;
  files.files[kPath] = content;
  return ReadDropFile(files, kPath);
}

TEST(ReadDropFile, FillsDropInfo) {
  for (const auto& row : kDropCases) {
    const DropInfo info = ReadFrom(row.content);
    EXPECT_EQ(info.comPort, row.comPort) << row.name;
    EXPECT_EQ(info.lineRate, row.lineRate) << row.name;
    EXPECT_EQ(info.ansiEnabled, row.ansiEnabled) << row.name;
    EXPECT_EQ(info.callerName.str(), row.callerName) << row.name;
  }
}

// A text whose number cannot be read, with the report the run must end on.
struct FailureCase {
  const char* name;
  std::string content;
  std::string report;
};

// A number must fill the rest of its line and fit its type: "1," fails at the comma and
// 99999999999 is more than 32 bits hold. An empty graphics line does not belong here, since a
// missing one reads as 0.
const FailureCase kFailureCases[] = {
    {"port number followed by punctuation", DropText(DropLines("COM1,", "2400", "A", "B", "1")),
     "Runtime error 106 at 0001:0030.\r\n"},
    {"port number too large", DropText(DropLines("COM99999999999", "2400", "A", "B", "1")),
     "Runtime error 106 at 0001:0030.\r\n"},
    {"graphics not a number", DropText(DropLines("COM1", "2400", "A", "B", "ANSI")),
     "Runtime error 106 at 0001:0030.\r\n"},
};

TEST(ReadDropFile, MalformedNumberEndsWithError106) {
  for (const auto& row : kFailureCases) {
    try {
      // The result is dropped because this call has to throw. ADD_FAILURE in place of FAIL lets
      // the remaining rows run.
      ReadFrom(row.content);
      ADD_FAILURE() << row.name << ": no run-time error";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, 106) << row.name;
      EXPECT_EQ(end.report, row.report) << row.name;
    }
  }
}

TEST(ReadDropFile, OpenFailureEndsWithTheDosError) {
  testing::MemoryFiles files;
  // The files answer the open of this path with DOS error 5, which becomes the exit code unchanged
  // and is padded to three digits, 005, in the report.
  files.openErrors[kPath] = 5;
  try {
    ReadDropFile(files, kPath);
    FAIL() << "no run-time error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 5);
    EXPECT_EQ(end.report, "Runtime error 005 at 0001:0010.\r\n");
  }
}

struct RateCase {
  const char* speedText;
  std::uint16_t lineRate;
};

// A leading 2 is enough for 2400, so "2880" and "2" both give it, while 3 and 1 need the right
// second character: "30" is 300, "31" is 0. "19" stands for 19200 whatever follows. A leading
// blank is not skipped, so " 240" gives 0, as does every text that matches nothing.
const RateCase kRateCases[] = {
    {"300", 300},   {"1200", 1200}, {"2400", 2400}, {"2880", 2400}, {"2", 2400},   {"4800", 4800},
    {"9600", 9600}, {"1920", 19200}, {"1440", 0},   {"3840", 0},   {"5760", 0},   {"", 0},
    {"3", 0},       {"1", 0},       {"0 BA", 0},    {"31", 0},     {" 240", 0},
};

TEST(DecodeLineRate, FirstTwoCharactersDecide) {
  for (const auto& row : kRateCases) {
    EXPECT_EQ(DecodeLineRate(row.speedText), row.lineRate) << '"' << row.speedText << '"';
  }
}

// Rows and columns count from 1. On a blank row find_last_not_of gives npos, and npos + 1 is 0, so
// the result is "".
std::string ScreenRow(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) text += screen.At(column, row).ch;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Turns the thrown end of the program into a value: nullopt means that CheckDropFile returned.
std::optional<ProgramEnd> Check(testing::ConsoleRig& rig, testing::MemoryFiles& files,
                                const std::string& path) {
  try {
    CheckDropFile(rig.console, files, path);
  } catch (const ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

TEST(CheckDropFile, ReturnsQuietlyWhenTheFileOpens) {
  testing::ConsoleRig rig;
  testing::MemoryFiles files;
  // Empty content is enough, as only the open is checked. The cursor still at 1,1 shows that
  // nothing was written.
  files.files[kPath] = "";
  EXPECT_FALSE(Check(rig, files, kPath).has_value());
  EXPECT_EQ(rig.screen.CursorRow(), 1);
  EXPECT_EQ(rig.screen.CursorColumn(), 1);
}

TEST(CheckDropFile, ReportsAMissingFileAndEndsWithExitCode0) {
  testing::ConsoleRig rig;
  testing::MemoryFiles files;
  const auto end = Check(rig, files, kPath);
  ASSERT_TRUE(end.has_value());
  // A missing file is no run-time error: the exit code is 0, the report is empty and the message
  // is on the screen alone, on row 2 below a blank row.
  EXPECT_EQ(end->exitCode, 0);
  EXPECT_EQ(end->report, "");
  EXPECT_EQ(ScreenRow(rig.screen, 1), "");
  EXPECT_EQ(ScreenRow(rig.screen, 2), "\xFE Nodeguard Error: Cannot locate: C:\\BBS\\LINE1\\DORINFO1.DEF");
  EXPECT_EQ(rig.screen.At(1, 2).attr, 0x0F);
  EXPECT_EQ(rig.screen.CursorRow(), 3);
}

TEST(CheckDropFile, ShowsThePathCutTo80AndOpensItsFirst79) {
  testing::ConsoleRig rig;
  testing::MemoryFiles files;
  // 60 + 1 + 40 is 101 characters, longer than both limits. The file is stored under the first 79,
  // so the first check passes only if the open uses exactly those.
  const std::string path = std::string(60, 'D') + "\\" + std::string(40, 'F');
  files.files[path.substr(0, 79)] = "";
  EXPECT_FALSE(Check(rig, files, path).has_value());
  // Without the file the same path now fails, which brings the message to the screen. Its text
  // before the path is 34 characters long, hence substr(34) below.
  files.files.clear();
  const auto end = Check(rig, files, path);
  ASSERT_TRUE(end.has_value());
  // The 80-character path wraps at the screen's edge onto row 3.
  EXPECT_EQ(ScreenRow(rig.screen, 2).substr(34) + ScreenRow(rig.screen, 3), path.substr(0, 80));
}

// A drop file as a Linux BBS writes it: lower-case name, LF line ends.
TEST(ReadDropFile, FindsALowerCaseNameOnTheHost) {
  // An array and not a pointer to a literal, because mkdtemp writes the name it made over the X's.
  char pattern[] = "/tmp/nodeguard-drop-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::ofstream(dir / "dorinfo1.def", std::ios::binary)
      << DropText(DropLines("COM2", "38400 BAUD,N,8,1", "JOHN", "SMITH", "1"), "\n");
  host::HostFileSystem files;
  testing::ConsoleRig rig;
  // A DOS path on a Linux directory: the backslash and the upper-case name both have to be
  // resolved by HostFileSystem to reach dorinfo1.def.
  const std::string path = dir.string() + "\\DORINFO1.DEF";
  // The check comes before the read and throws if the file is not found.
  CheckDropFile(rig.console, files, path);
  const DropInfo info = ReadDropFile(files, path);
  EXPECT_EQ(info.comPort, 1);
  // "38" matches no rate, so the speed is 0 although the line names one.
  EXPECT_EQ(info.lineRate, 0);
  EXPECT_TRUE(info.ansiEnabled);
  EXPECT_EQ(info.callerName.str(), "JOHN SMITH");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nodeguard
