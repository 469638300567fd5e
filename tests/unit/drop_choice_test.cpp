// Which drop file lockdoor takes from a node's drop directory, by the names alone.
#include "launcher/drop/drop_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodeguard::launcher {
namespace {

// A directory listing, the number given with --node if there is one, and the entry that must be
// taken.
struct Row {
  const char* name;
  std::vector<std::string> entries;
  std::optional<long> node;
  std::string taken;  // empty: none, an error
  // True when the programs can open the entry under its own name; otherwise it has to be converted
  // first.
  bool asIs = false;
};

// Turns {"1", "A"} into {"DORINFO1.DEF", "DORINFOA.DEF"}; the list is a copy, changed in place and
// returned.
std::vector<std::string> Numbered(std::vector<std::string> suffixes) {
  for (std::string& suffix : suffixes) suffix = "DORINFO" + suffix + ".DEF";
  return suffixes;
}

TEST(DropChoice, TheOrderAndTheNodesSpellings) {
  // The three lists number nodes from 10 up differently, so one name can mean two nodes:
  // DORINFO10.DEF is node 10 in decimal but 16 in hexadecimal, and DORINFOA.DEF is node 10 in
  // hexadecimal but 11 in single characters. The node number alone cannot settle it; the other
  // names in the directory have to.
  const std::vector<std::string> hex = Numbered({"1", "2", "9", "A", "B", "F", "10"});
  const std::vector<std::string> decimal = Numbered({"1", "2", "9", "10", "11", "16"});
  const std::vector<std::string> single = Numbered({"1", "2", "9", "0", "A", "B"});
  const Row rows[] = {
      {"DORINFO1.DEF, as it is", {"DORINFO1.DEF", "DOOR32.SYS", "DOOR.SYS"}, std::nullopt,
       "DORINFO1.DEF", true},
      {"dorinfo1.def of a Linux BBS, as it is", {"dorinfo1.def"}, std::nullopt, "dorinfo1.def", true},
      {"the spelling before another case", {"dorinfo1.def", "DORINFO1.DEF"}, std::nullopt,
       "DORINFO1.DEF", true},
      {"one node's DORINFO file", {"DORINFO2.DEF", "DOOR32.SYS"}, std::nullopt, "DORINFO2.DEF"},
      {"one DORINFO file, whatever --node says", {"DORINFO7.DEF"}, 2, "DORINFO7.DEF"},
      {"then DOOR32.SYS", {"DOOR32.SYS", "DOOR.SYS", "CHAIN.TXT"}, std::nullopt, "DOOR32.SYS"},
      {"door32.sys in any case", {"Door32.Sys"}, std::nullopt, "Door32.Sys"},
      {"then DOOR.SYS", {"door.sys", "CHAIN.TXT"}, std::nullopt, "door.sys"},
      {"none", {".", "..", "CHAIN.TXT", "DORINFO.DEF", "DORINFO1234.DEF"}, std::nullopt, ""},
      {"several, no --node: DORINFO1.DEF", Numbered({"1", "2"}), std::nullopt, "DORINFO1.DEF", true},
      {"several without DORINFO1.DEF, no --node", Numbered({"2", "3"}), std::nullopt, ""},
      {"several, --node 2 takes its own", Numbered({"1", "2", "3"}), 2, "DORINFO2.DEF"},
      {"several, none of --node 4", Numbered({"1", "2", "3"}), 4, ""},
      {"decimal: node 10", decimal, 10, "DORINFO10.DEF"},
      {"decimal: node 16, not hexadecimal 10", decimal, 16, "DORINFO16.DEF"},
      {"hexadecimal: node 10 is A", hex, 10, "DORINFOA.DEF"},
      {"hexadecimal: node 16 is 10", hex, 16, "DORINFO10.DEF"},
      {"hexadecimal: node 11 is B, not the letters' A", hex, 11, "DORINFOB.DEF"},
      {"single characters: node 10 is 0", single, 10, "DORINFO0.DEF"},
      {"single characters: node 11 is A", single, 11, "DORINFOA.DEF"},
      {"single characters in lower case", Numbered({"1", "0", "a", "b"}), 12, "DORINFOb.DEF"},
      {"node 1 in every spelling", hex, 1, "DORINFO1.DEF", true},
  };
  for (const Row& row : rows) {
    const DropChoice choice = ChooseDropEntry(row.entries, row.node);
    EXPECT_EQ(choice.entry, row.taken) << row.name;
    EXPECT_EQ(choice.asIs, row.asIs) << row.name;
    // An empty entry must come with a reason, so that a caller has something to report.
    if (row.taken.empty()) {
      EXPECT_FALSE(choice.problem.empty()) << row.name;
    }
  }
}

TEST(DropChoice, TheErrorsNameTheFiles) {
  EXPECT_EQ(ChooseDropEntry(Numbered({"2", "3"}), std::nullopt).problem,
            "several DORINFO files (DORINFO2.DEF, DORINFO3.DEF): --node N says which node's to take");
  // With a node given, the advice to use --node would be pointless, so the text names the node
  // that was not found.
  EXPECT_EQ(ChooseDropEntry(Numbered({"2", "3"}), 5).problem,
            "several DORINFO files (DORINFO2.DEF, DORINFO3.DEF) and none of node 5");
  const DropChoice none = ChooseDropEntry({"CHAIN.TXT"}, std::nullopt);
  // The flag sets a directory without any drop file apart from one whose files leave the choice
  // open.
  EXPECT_TRUE(none.none);
  EXPECT_EQ(none.problem, "no drop file (looked for DORINFO1.DEF, DORINFOx.DEF, DOOR32.SYS, DOOR.SYS)");
}

TEST(DropChoice, AFileTheBbsNames) {
  // The format follows from the name without regard to case; the file's content plays no part.
  EXPECT_EQ(ChooseNamedDropFile("door32.sys", {"door32.sys"}).format, DropFormat::kDoor32Sys);
  EXPECT_EQ(ChooseNamedDropFile("DOOR.SYS", {"DOOR.SYS"}).format, DropFormat::kDoorSys);
  EXPECT_TRUE(ChooseNamedDropFile("DORINFO1.DEF", {"DORINFO1.DEF"}).asIs);
  // lockstamp and lockbanr would open DORINFO1.DEF, not this one: it is converted.
  EXPECT_FALSE(ChooseNamedDropFile("dorinfo1.def", {"dorinfo1.def", "DORINFO1.DEF"}).asIs);
  // A DORINFO file of another number is converted too, since the programs open DORINFO1.DEF.
  EXPECT_FALSE(ChooseNamedDropFile("DORINFO3.DEF", {"DORINFO3.DEF"}).asIs);
  // The file is there, but its name belongs to no format read here, so being named does not help
  // it.
  EXPECT_TRUE(ChooseNamedDropFile("CHAIN.TXT", {"CHAIN.TXT"}).entry.empty());
}

// The spellings come in the order decimal, hexadecimal, single character, and equal ones are kept,
// as node 1 shows.
TEST(DropChoice, Spellings) {
  EXPECT_EQ(DorinfoNodeSpellings(1), (std::vector<std::string>{"1", "1", "1"}));
  EXPECT_EQ(DorinfoNodeSpellings(10), (std::vector<std::string>{"10", "A", "0"}));
  // 36 is 2 * 16 + 4, hence "24". Single characters run from 0 for node 10 and A for node 11 up to
  // Z for node 36, so node 255 has no third spelling.
  EXPECT_EQ(DorinfoNodeSpellings(36), (std::vector<std::string>{"36", "24", "Z"}));
  EXPECT_EQ(DorinfoNodeSpellings(255), (std::vector<std::string>{"255", "FF"}));
}

}  // namespace
}  // namespace nodeguard::launcher
