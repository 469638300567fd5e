/*
 * Runs short scripts of reading steps over texts held in memory and compares what each step gave,
 * as strings, with a table. RunScript opens the text as a file, puts a TextReader on it and passes
 * the steps in order to RunStep; a ProgramEnd thrown on the way stops the script and becomes its
 * last result. Two small DosFile classes replace the memory file where a read must fail or the
 * sizes asked for matter. The last test calls the number parser directly, without a reader.
 */
#include "common/text_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/memory_files.h"

namespace nodeguard {
namespace {

// Each reader gets both sites, and the report tells which one was used: the tests expect 0001:0020
// for a failed read and 0001:0030 for a malformed number.
constexpr ErrorSite kRead = ErrorSite::kDropFileRead;
constexpr ErrorSite kNumber = ErrorSite::kDropFileNumber;

// One step of a reading script: 'L' a line of `keep` characters, 'S' skip a line,
// 'C' one character, 'N' a number, 'E' the end test.
struct Step {
  char op;
  std::size_t keep = 0;
};

std::string RunStep(TextReader& reader, const Step& step) {
  switch (step.op) {
    case 'L':
      // The reader itself keeps up to 255 characters. A shorter `keep` is cut here, after the line
      // was read, so the next step starts on the following line either way.
      return std::string(reader.ReadLineText<255>().view().substr(0, step.keep));
    case 'S':
      reader.SkipLine();
      return "-";
    case 'C': {
      char text[8];
      // Two hexadecimal digits make control bytes readable in the tables; at the end of the text
      // the result is "1A".
      std::snprintf(text, sizeof text, "%02X", reader.ReadChar());
      return text;
    }
    case 'N':
      return std::to_string(reader.ReadNumber());
    default:
      return reader.AtEnd() ? "end" : "more";
  }
}

// The steps' results in order, or the ProgramEnd that stopped them.
std::vector<std::string> RunScript(const std::string& content, const std::vector<Step>& steps,
                                   std::optional<ProgramEnd>* end = nullptr) {
  testing::MemoryFiles files;
  files.files["T.TXT"] = content;
  std::unique_ptr<DosFile> file;
  EXPECT_EQ(files.OpenRead("T.TXT", file), 0);
  TextReader reader(*file, kRead, kNumber);
  std::vector<std::string> results;
  try {
    for (const auto& step : steps) results.push_back(RunStep(reader, step));
  } catch (const ProgramEnd& programEnd) {
    // Results gathered before the end are kept, and "ended" follows them. A caller that wants the
    // exit code and report passes `end`.
    if (end) *end = programEnd;
    results.push_back("ended");
  }
  return results;
}

std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  // The brackets keep empty results visible: "a", "" and "b" become [a][][b].
  for (const auto& item : items) joined += "[" + item + "]";
  return joined;
}

// Keeps 255 characters, as many as the reader gives, so RunStep cuts nothing.
const Step L{'L', 255};
const Step S{'S'};
const Step C{'C'};
const Step N{'N'};
const Step E{'E'};
Step Keep(std::size_t n) { return {'L', n}; }

struct ReaderCase {
  const char* name;
  std::string content;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

// The reader's blocks: a CR that ends one and the LF that starts the next.
constexpr std::size_t kBlock = TextReader::kBlockSize;
// The x's fill all but the last byte of the first block, so the CR takes that byte and the LF
// opens the next block. The two must still count as one line end.
const std::string kChunkEdge = std::string(kBlock - 1, 'x') + "\r\ny";

// Built at start-up from kChunkEdge, which must stay above it, since objects in one file are
// initialised in order. Literals are split after \x1A where a hexadecimal digit follows, or the
// escape would swallow it. Numbers keep their low 16 bits: 65537 gives 1 and 2147483647 gives -1.
// Of a longer run only 32 characters count, but all of it is consumed: 31 zeros and a 7 give 7,
// and "xyz!" is passed over.
const std::vector<ReaderCase> kReaderCases = {
    {"CR LF lines", "one\r\ntwo\r\n", {L, L, L, E}, {"one", "two", "", "end"}},
    {"LF alone ends a line too", "one\ntwo\nthree", {L, L, L}, {"one", "two", "three"}},
    {"CR alone ends a line", "one\rtwo\r", {L, L, E}, {"one", "two", "end"}},
    {"LF then CR are two line ends", "a\n\rb", {L, L, L}, {"a", "", "b"}},
    {"empty lines", "\r\n\r\nc", {L, L, L}, {"", "", "c"}},
    {"Ctrl-Z in mid-file ends the text", "a\r\nb\x1A" "c\r\nd", {L, L, L, E}, {"a", "b", "", "end"}},
    {"past the end a line is empty and a number 0", "x", {S, L, N, E}, {"-", "", "0", "end"}},
    {"an empty file", "", {E, L, N, C}, {"end", "", "0", "1A"}},
    {"a field keeps its first characters and skips the rest", "abcdefgh\r\nnext",
     {Keep(3), L}, {"abc", "next"}},
    {"a skipped line of any length", std::string(2000, 'q') + "\r\nafter", {S, L}, {"-", "after"}},
    {"a line end split across the read chunks", kChunkEdge, {Keep(2), L, E}, {"xx", "y", "end"}},
    {"a skipped line of three blocks and more", std::string(3 * kBlock + 5, '\0') + "\nafter",
     {S, L, E}, {"-", "after", "end"}},
    {"a field's rest skipped over blocks", "ab" + std::string(2 * kBlock, 'q') + "\r\nnext",
     {Keep(2), L}, {"ab", "next"}},
    {"Ctrl-Z blocks past the start of a long line", std::string(kBlock + 7, 'q') + "\x1A\r\nz",
     {S, E}, {"-", "end"}},
    {"blanks before a number over blocks", std::string(2 * kBlock + 1, ' ') + "\r\n42", {N}, {"42"}},
    {"a number's run over blocks", std::string(31, '0') + "7" + std::string(2 * kBlock, 'x'),
     {N, E}, {"7", "end"}},
    {"ReadChar gives line-end bytes", "AB\r\nC", {C, C, C, C, C, C}, {"41", "42", "0D", "0A", "43", "1A"}},
    {"ReadChar stays at Ctrl-Z", "A\x1A" "B", {C, C, C, E}, {"41", "1A", "1A", "end"}},
    {"number skips blanks and controls", " \t\x01 42\r\n", {N}, {"42"}},
    {"number from a later line", "\r\n\r\n   7\r\nrest", {N, S, L}, {"7", "-", "rest"}},
    {"number then the rest of its line skipped", "12 BAUD\r\nnext", {N, S, L}, {"12", "-", "next"}},
    {"two numbers on one line", "3 -4", {N, N}, {"3", "-4"}},
    {"number at Ctrl-Z", "  \x1A" "5", {N, E}, {"0", "end"}},
    {"number ending at Ctrl-Z", "15\x1A" "9", {N, E}, {"15", "end"}},
    {"hexadecimal", "$1F $1f -$2 $FFFF", {N, N, N, N}, {"31", "31", "-2", "-1"}},
    {"low 16 bits kept", "65536 65537 2147483647 $FFFFFFFF", {N, N, N, N}, {"0", "1", "-1", "-1"}},
    {"only the first 32 characters of the run take part",
     std::string(31, '0') + "7" + "xyz!", {N, E}, {"7", "end"}},
    {"number ending exactly at 32 characters", std::string(30, '0') + "12", {N}, {"12"}},
};

TEST(TextReader, ReadsByTheDosTextRules) {
  for (const auto& row : kReaderCases) {
    EXPECT_EQ(Join(RunScript(row.content, row.steps)), Join(row.expected)) << row.name;
  }
}

struct BadNumberCase {
  const char* name;
  std::string content;
};

// The limits differ by base: decimal stops at 2147483647, while hexadecimal may fill 32 bits, so
// $FFFFFFFF is taken and $100000000 is not. In the last row the "z" is character 21 and still
// counts; junk after character 32 would not.
const BadNumberCase kBadNumberCases[] = {
    {"followed by punctuation", "COM1,"},
    {"too large for 31 bits", "99999999999"},
    {"decimal just over 31 bits", "2147483648"},
    {"hexadecimal over 32 bits", "$100000000"},
    {"a dollar sign alone", "$"},
    {"a sign alone", "-"},
    {"two signs", "--1"},
    {"a letter", "x"},
    {"a bad hexadecimal digit", "$1G"},
    {"junk inside the first 32 characters", std::string(20, '0') + "z" + std::string(20, '0')},
};

TEST(TextReader, MalformedNumberEndsWithError106) {
  for (const auto& row : kBadNumberCases) {
    std::optional<ProgramEnd> end;
    RunScript(row.content, {N}, &end);
    // Stops the test here if the script ran through, since the lines below read the optional's
    // value.
    ASSERT_TRUE(end.has_value()) << row.name;
    EXPECT_EQ(end->exitCode, 106) << row.name;
    EXPECT_EQ(end->report, "Runtime error 106 at 0001:0030.\r\n") << row.name;
  }
}

// Gives no bytes and an error code. No bytes with code 0 would mean the end of the file instead.
class FailingFile : public DosFile {
 public:
  int Read(std::uint8_t*, std::size_t, std::size_t& got) override {
    got = 0;
    return 162;
  }
  int Write(const std::uint8_t*, std::size_t) override { return 0; }
  int Close() override { return 0; }
};

TEST(TextReader, ReadFailureEndsWithItsErrorAtTheReadSite) {
  FailingFile file;
  TextReader reader(file, kRead, kNumber);
  try {
    reader.SkipLine();
    FAIL() << "a failed read went unreported";
  } catch (const ProgramEnd& end) {
    // The program ends with the very code the file returned.
    EXPECT_EQ(end.exitCode, 162);
    EXPECT_EQ(end.report, "Runtime error 162 at 0001:0020.\r\n");
  }
}

// Records the reads the reader asks for.
class RecordingFile : public DosFile {
 public:
  explicit RecordingFile(std::string content) : content_(std::move(content)) {}
  int Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    // Noted before the size is worked out, so the read that finds the end is recorded as well.
    asked.push_back(capacity);
    got = std::min(capacity, content_.size() - position_);
    std::copy_n(content_.data() + position_, got, buffer);
    position_ += got;
    return 0;
  }
  int Write(const std::uint8_t*, std::size_t) override { return 0; }
  int Close() override { return 0; }
  std::vector<std::size_t> asked;

 private:
  std::string content_;
  std::size_t position_ = 0;
};

TEST(TextReader, ReadsInBlocksOf64KiB) {
  // A first line of a little over two blocks: three reads of a block each, and
  // the one that finds the end.
  RecordingFile file(std::string(2 * kBlock + 10, 'x') + "\r\nsecond");
  TextReader reader(file, kRead, kNumber);
  reader.SkipLine();
  EXPECT_EQ(reader.ReadLineText<80>().str(), "second");
  EXPECT_TRUE(reader.AtEnd());
  // The text is 2 * 65536 + 10 + 2 + 6 = 131090 bytes, so the reads give 65536, 65536, 18 and 0,
  // each having asked for a full block.
  EXPECT_EQ(file.asked, std::vector<std::size_t>(4, 64 * 1024));
}

struct ParseCase {
  const char* run;
  bool ok;
  std::int16_t value;
};

// "32768" keeps its 16 bits and reads as -32768. $FFFFFFFF is -1 in 32 bits, so with a minus sign
// before it the result is 1.
const ParseCase kParseCases[] = {
    {"0", true, 0},          {"+7", true, 7},       {"-32768", true, -32768},
    {"32768", true, -32768}, {"$7fff", true, 32767}, {"-$FFFFFFFF", true, 1},
    {"", false, 0},          {"+", false, 0},       {"$", false, 0},
    {"1-", false, 0},        {"1.5", false, 0},     {"$-1", false, 0},
};

TEST(ParseDosNumber, AcceptsWholeIntegersOnly) {
  for (const auto& row : kParseCases) {
    // No row expects 99, so a success that leaves the value unset is noticed.
    std::int16_t value = 99;
    EXPECT_EQ(ParseDosNumber(row.run, value), row.ok) << '"' << row.run << '"';
    // What a refused run leaves in `value` is not checked.
    if (row.ok) {
      EXPECT_EQ(value, row.value) << '"' << row.run << '"';
    }
  }
}

}  // namespace
}  // namespace nodeguard
