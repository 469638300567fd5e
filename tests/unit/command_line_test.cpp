/*
 * Checks, from two tables, how the program's arguments are split again at blanks and control
 * bytes, and how a drop directory is formed from one argument within a limit of 80 characters.
 */
#include "common/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nodeguard {
namespace {

// The brackets keep item borders visible: one item "a b" gives "[a b]", two items give "[a][b]".
std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const auto& item : items) joined += "[" + item + "]";
  return joined;
}

struct SplitCase {
  const char* name;
  std::vector<const char*> argv;  // argv[0] is the program
  std::vector<std::string> arguments;
};

// In the row with controls the literal is broken after \x01, because a hex escape takes every hex
// digit that follows: \x01b would be the single byte 0x1B.
const SplitCase kSplitCases[] = {
    {"no arguments", {"lockstamp"}, {}},
    {"two arguments", {"lockbanr", "C:\\BBS\\LINE1", "Trade_Wars"}, {"C:\\BBS\\LINE1", "Trade_Wars"}},
    {"a quoted blank still separates", {"lockbanr", "/bbs/line 1", "Door"}, {"/bbs/line", "1", "Door"}},
    {"runs of blanks and controls", {"x", "  a\t\x01" "b \x1F", "", "c"}, {"a", "b", "c"}},
    {"an empty argument only", {"x", ""}, {}},
    {"bytes above 0x7F are ordinary", {"x", "\xE9t\xE9"}, {"\xE9t\xE9"}},
};

TEST(SplitDosArguments, SplitsOnRunsOfBytesUpTo0x20) {
  for (const auto& row : kSplitCases) {
    EXPECT_EQ(Join(SplitDosArguments(static_cast<int>(row.argv.size()), row.argv.data())),
              Join(row.arguments))
        << row.name;
  }
}

struct DropDirCase {
  const char* name;
  std::string argument;
  std::string dropDir;
};

// The two sides of the limit: 79 characters and the backslash make exactly 80, while 80 leave no
// room for it. Both must stay above the table, which copies them during start-up in order of
// definition.
const std::string k79(79, 'd');
const std::string k80(80, 'd');

const DropDirCase kDropDirCases[] = {
    {"no argument", "", ""},
    {"one character", ".", ""},
    {"two characters", "C:", "C:\\"},
    {"a directory", "/bbs/line1", "/bbs/line1\\"},
    {"a trailing backslash gets a second", "C:\\BBS\\", "C:\\BBS\\\\"},
    {"79 characters take the backslash", k79, k79 + "\\"},
    {"80 characters get none", k80, k80},
    {"more than 80 cut to 80", k80 + "extra", k80},
};

TEST(MakeDropDir, AppendsABackslashToArgumentsOfTwoOrMore) {
  for (const auto& row : kDropDirCases) {
    EXPECT_EQ(MakeDropDir(row.argument).str(), row.dropDir) << row.name;
  }
}

}  // namespace
}  // namespace nodeguard
