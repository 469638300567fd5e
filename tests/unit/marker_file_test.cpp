/*
 * Checks the two-line marker, holder and BBS, as it is written and as it is read back, on files
 * held in memory. WriteMarker and ReadMarker tell of a failure by throwing ProgramEnd, whose exit
 * code and report the tests compare. ReadMarkerText works on bytes alone and also says whether
 * both lines have their ends, so that a marker still being written can be told from a finished
 * one.
 */
#include "common/marker_file.h"

#include <string>

#include <gtest/gtest.h>

#include "common/program_end.h"
#include "tests/support/memory_files.h"

namespace nodeguard {
namespace {

// 26 letters and 9 digits, the full 35 characters a holder's name is kept to. No character occurs
// twice, so a cut at the wrong place shows in the comparison.
const std::string k35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";

struct WriteCase {
  const char* name;
  std::string holder;
  std::string bbs;
  std::string bytes;
};

// The names pass through as bytes, with no change of character set, and an empty name still gets
// its line end. The table uses k35, so it must stay below it: constants in a file are initialized
// from top to bottom.
const WriteCase kWriteCases[] = {
    {"two lines with CR LF", "John Smith", "The Quiet Harbor BBS",
     "John Smith\r\nThe Quiet Harbor BBS\r\n"},
    {"empty names give bare line ends", "", "", "\r\n\r\n"},
    {"names of 35 characters", k35, k35, k35 + "\r\n" + k35 + "\r\n"},
    {"code page 437 bytes unchanged", "J\x8Frgen", "\xB0\xB1\xB2 BBS", "J\x8Frgen\r\n\xB0\xB1\xB2 BBS\r\n"},
};

TEST(WriteMarker, WritesExactlyTwoLines) {
  for (const auto& row : kWriteCases) {
    testing::MemoryFiles files;
    // An old marker must be replaced as a whole. With two empty names just 4 bytes are written, so
    // a tail of the old text would show.
    files.files["NODELOCK.DAT"] = "an older and much longer marker\r\nof three\r\nlines\r\n";
    WriteMarker(files, NameText(row.holder), NameText(row.bbs));
    EXPECT_EQ(files.files["NODELOCK.DAT"], row.bytes) << row.name;
    // Writing leaves no second file behind.
    EXPECT_EQ(files.files.size(), 1u) << row.name;
  }
}

// Each row sets one of the three errors and leaves the others at 0, which means no error.
struct WriteFailureCase {
  const char* name;
  int createError;
  int writeError;
  std::string report;
  int closeError = 0;
};

const WriteFailureCase kWriteFailureCases[] = {
    {"read-only marker", 5, 0, "Runtime error 005 at 0002:0110.\r\n"},
    {"path not found", 3, 0, "Runtime error 003 at 0002:0110.\r\n"},
    {"disk full", 0, 101, "Runtime error 101 at 0002:0120.\r\n"},
    // An NFS client says at the close that the server had no room for the bytes.
    {.name = "the close fails", .createError = 0, .writeError = 0,
     .report = "Runtime error 101 at 0002:0130.\r\n", .closeError = 101},
};

TEST(WriteMarker, FailureEndsWithTheRunTimeError) {
  for (const auto& row : kWriteFailureCases) {
    testing::MemoryFiles files;
    if (row.createError) files.createErrors["NODELOCK.DAT"] = row.createError;
    // The write error holds for all the files, while the create and close errors are set by file
    // name.
    files.writeError = row.writeError;
    if (row.closeError) files.closeErrors["NODELOCK.DAT"] = row.closeError;
    try {
      WriteMarker(files, "John Smith", "BBS");
      // Reached only if WriteMarker returns. ADD_FAILURE does not leave the test, so the remaining
      // rows still run.
      ADD_FAILURE() << row.name << ": no run-time error";
    } catch (const ProgramEnd& end) {
      // With one error per row the sum is that error, as in 0 + 0 + 101. The address in the report
      // tells the step: 0110 for create, 0120 for write, 0130 for close.
      EXPECT_EQ(end.exitCode, row.createError + row.writeError + row.closeError) << row.name;
      EXPECT_EQ(end.report, row.report) << row.name;
    }
  }
}

struct ReadCase {
  const char* name;
  std::string content;
  std::string holderName;
  std::string bbsLine;
};

// The letter changes at 45, so the 80 characters kept are 45 b's and 35 c's.
const std::string k90 = std::string(45, 'b') + std::string(45, 'c');

// What is cut from a long first line is dropped and does not become the second: after k35 + "XYZ"
// the BBS line is still "BBS". A missing line reads as empty and is no error.
const ReadCase kReadCases[] = {
    {"as lockstamp writes it", "John Smith\r\nThe Quiet Harbor BBS\r\n", "John Smith",
     "The Quiet Harbor BBS"},
    {"an empty marker", "", "", ""},
    {"one line", "John Smith\r\n", "John Smith", ""},
    {"one line without a line end", "John Smith", "John Smith", ""},
    {"three lines", "John Smith\r\nBBS\r\nthird\r\n", "John Smith", "BBS"},
    {"first line over 35 characters", k35 + "XYZ\r\nBBS\r\n", k35, "BBS"},
    {"second line kept to 80 characters", "A\r\n" + k90 + "\r\n", "A", k90.substr(0, 80)},
    {"LF-only line ends", "John Smith\nBBS\n", "John Smith", "BBS"},
    {"Ctrl-Z ends the text", "John Smith\x1A\r\nBBS\r\n", "John Smith", ""},
};

TEST(ReadMarker, FillsMarkerInfo) {
  for (const auto& row : kReadCases) {
    testing::MemoryFiles files;
    files.files["NODELOCK.DAT"] = row.content;
    const MarkerInfo marker = ReadMarker(files);
    EXPECT_EQ(marker.holderName.str(), row.holderName) << row.name;
    EXPECT_EQ(marker.bbsLine.str(), row.bbsLine) << row.name;
  }
}

TEST(ReadMarker, MissingMarkerEndsWithError2) {
  testing::MemoryFiles files;
  // The same name under a path is a different file and must not be found in its place.
  files.files["C:\\BBS\\NODELOCK.DAT"] = "not in the current directory\r\n";
  try {
    ReadMarker(files);
    FAIL() << "no run-time error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 2);
    EXPECT_EQ(end.report, "Runtime error 002 at 0002:0010.\r\n");
  }
}


// The marker's bytes as lockdoor meets them, by the rules lockbanr reads it by:
// any line end (CR LF, LF, CR alone), Ctrl-Z, the programs' lengths.
TEST(ReadMarkerText, CompleteOnceBothLinesAreEnded) {
  struct Row {
    const char* name;
    std::string bytes;
    bool complete;
    std::string holder;
    std::string bbs;
  };
  // The texts are filled as far as the bytes go, even when the marker is not complete: "John
  // Smith\r\nVelkor" gives "Velkor" but lacks the second line end. Ctrl-Z hides the line after it,
  // so that marker is incomplete too. Its literal is split because "B" would otherwise be read as
  // part of the hex escape.
  const Row rows[] = {
      {"as lockstamp writes it", "John Smith\r\nVelkor BBS\r\n", true, "John Smith", "Velkor BBS"},
      {"LF line ends", "John Smith\nVelkor BBS\n", true, "John Smith", "Velkor BBS"},
      {"CR line ends", "John Smith\rVelkor BBS\r", true, "John Smith", "Velkor BBS"},
      {"an empty holder", "\r\nVelkor BBS\r\n", true, "", "Velkor BBS"},
      {"both empty", "\r\n\r\n", true, "", ""},
      {"lines after the second", "A\r\nB\r\nC\r\n", true, "A", "B"},
      {"empty: just created", "", false, "", ""},
      {"the first line only", "John Smith\r\n", false, "John Smith", ""},
      {"the second line without its end", "John Smith\r\nVelkor", false, "John Smith", "Velkor"},
      {"Ctrl-Z ends the text", "John\r\n\x1A" "BBS\r\n", false, "John", ""},
      {"a holder of more than 35 characters",
       std::string(40, 'x') + "\r\nB\r\n", true, std::string(35, 'x'), "B"},
  };
  for (const Row& row : rows) {
    const MarkerText text = ReadMarkerText(row.bytes);
    EXPECT_EQ(text.complete, row.complete) << row.name;
    EXPECT_EQ(text.info.holderName, row.holder) << row.name;
    EXPECT_EQ(text.info.bbsLine, row.bbs) << row.name;
  }
}

}  // namespace
}  // namespace nodeguard
