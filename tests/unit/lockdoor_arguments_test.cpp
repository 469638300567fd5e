/*
 * Checks how lockdoor turns its command line into a request, together with the path, text and
 * program lookup helpers around that. The parse table states what it expects as text: Describe
 * renders whichever kind of request came back, and the test compares the strings. The same table
 * is walked a second time to see that each usage error carries a message. The path rows all start
 * from "/bbs", and the companion rows bring their own list of executables in place of a look at
 * the disk, so the rows alone set the inputs.
 */
#include "launcher/arguments.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/door/companion_programs.h"

namespace nodeguard::launcher {
namespace {

// A request as text, so that a table row can name what it expects.
struct Describe {
  // The required words are always printed in brackets, so an empty word or one with a blank stays
  // visible. The optional parts follow only when set, in the order line, node, bbs, alias,
  // whatever order the command line had. "--alias --node 2" therefore reads " node=2 alias", and a
  // new row must keep to that.
  std::string operator()(const LaunchRequest& r) const {
    std::string text = "launch [" + r.dropDir + "][" + r.doorName + "][" + r.doorDir + "]";
    for (const auto& word : r.command) text += "[" + word + "]";
    if (r.line) text += " line=" + *r.line;
    if (r.node) text += " node=" + std::to_string(*r.node);
    if (r.bbs) text += " bbs=" + *r.bbs;
    if (r.alias) text += " alias";
    return text;
  }
  // The brackets keep the flag apart from a directory of the same name: the option gives "status
  // fields", a door directory called fields gives "status [fields]".
  std::string operator()(const StatusRequest& r) const {
    std::string text = r.fields ? "status fields" : "status";
    for (const auto& doorDir : r.doorDirs) text += " [" + doorDir + "]";
    return text;
  }
  std::string operator()(InfoRequest info) const {
    return info == InfoRequest::kHelp ? "help" : "version";
  }
  // The message is left out so that a row does not depend on its wording.
  // UsageErrorsSayWhatIsWrong looks at the message instead.
  std::string operator()(const UsageError&) const { return "usage error"; }
};

struct ParseCase {
  const char* name;
  // The words after the program's own name, which is not part of them.
  std::vector<std::string> arguments;
  std::string request;
};

// The first four words that are not options are the drop directory, door name, door directory and
// command; whatever follows belongs to the door. In {"n1", "Door", "d", "--help"} the options
// ended at "n1", so "--help" is the command. In {"--alias", "--", "--n1", ...} the "--" ends them,
// so "--n1" is the drop directory. For --node, 0 and 65536 are both refused.
const ParseCase kParseCases[] = {
    {"a door with arguments", {"/bbs/node2", "Trade_Wars", "/bbs/doors/tw", "./tw2002", "-n", "2"},
     "launch [/bbs/node2][Trade_Wars][/bbs/doors/tw][./tw2002][-n][2]"},
    {"a door without arguments", {"n1", "Door", "d", "door"}, "launch [n1][Door][d][door]"},
    {"an option after the first argument is the door's", {"n1", "Door", "d", "--help"},
     "launch [n1][Door][d][--help]"},
    {"help alone", {"--help"}, "help"},
    {"version alone", {"--version"}, "version"},
    {"status of a door", {"--status", "/bbs/doors/tw"}, "status [/bbs/doors/tw]"},
    {"nothing", {}, "usage error"},
    {"three arguments", {"n1", "Door", "d"}, "usage error"},
    {"help with more", {"--help", "x"}, "usage error"},
    {"version with more", {"--version", "--help"}, "usage error"},
    {"status without a directory", {"--status"}, "usage error"},
    {"status with an empty directory", {"--status", ""}, "usage error"},
    {"status of several doors", {"--status", "a", "b", "c"}, "status [a] [b] [c]"},
    {"status as fields", {"--status", "--fields", "a", "b"}, "status fields [a] [b]"},
    {"-- ends status's option", {"--status", "--", "--fields", "-d"}, "status [--fields] [-d]"},
    {"status's option after a door is a door", {"--status", "a", "--fields"},
     "status [a] [--fields]"},
    {"status with fields and no door", {"--status", "--fields"}, "usage error"},
    {"status with fields twice", {"--status", "--fields", "--fields", "a"}, "usage error"},
    {"status with an unknown option", {"--status", "--lines", "a"}, "usage error"},
    {"status with an empty directory among others", {"--status", "a", "", "b"}, "usage error"},
    {"an unknown option", {"--stat", "d"}, "usage error"},
    {"a door name with a blank", {"n1", "Trade Wars", "d", "door"}, "usage error"},
    {"a door name with a tab", {"n1", "Trade\tWars", "d", "door"}, "usage error"},
    {"an empty door name", {"n1", "", "d", "door"}, "usage error"},
    {"an empty door directory", {"n1", "Door", "", "door"}, "usage error"},
    {"an empty command", {"n1", "Door", "d", ""}, "usage error"},
    {"every option", {"--line", "fd:5", "--node", "2", "--bbs", "Velkor Station", "--alias", "n1",
                      "Door", "d", "door"},
     "launch [n1][Door][d][door] line=fd:5 node=2 bbs=Velkor Station alias"},
    {"options with =", {"--line=fd:5,utf8", "--node=12", "n1", "Door", "d", "door"},
     "launch [n1][Door][d][door] line=fd:5,utf8 node=12"},
    {"-- ends the options", {"--alias", "--", "--n1", "Door", "d", "door"},
     "launch [--n1][Door][d][door] alias"},
    {"options after the first argument are the door's", {"n1", "Door", "d", "door", "--node", "2"},
     "launch [n1][Door][d][door][--node][2]"},
    {"--line without a value", {"--line"}, "usage error"},
    {"--line twice", {"--line", "fd:5", "--line", "fd:6", "n1", "Door", "d", "door"}, "usage error"},
    {"--node 0", {"--node", "0", "n1", "Door", "d", "door"}, "usage error"},
    {"--node beyond 65535", {"--node", "65536", "n1", "Door", "d", "door"}, "usage error"},
    {"--node not a number", {"--node", "two", "n1", "Door", "d", "door"}, "usage error"},
    {"--bbs empty", {"--bbs", "", "n1", "Door", "d", "door"}, "usage error"},
    {"--alias with a value", {"--alias=yes", "n1", "Door", "d", "door"}, "usage error"},
    {"an unknown launch option", {"--nodes", "2", "n1", "Door", "d", "door"}, "usage error"},
    {"--status after an option", {"--alias", "--status", "d"}, "usage error"},
    {"options and too few arguments", {"--node", "2", "n1", "Door", "d"}, "usage error"},
};

TEST(ParseArguments, GivesTheRequestOrAUsageError) {
  for (const auto& row : kParseCases) {
    // std::visit needs an overload for each kind that Request can hold, so a new kind must get one
    // in Describe before this compiles.
    EXPECT_EQ(std::visit(Describe{}, ParseArguments(row.arguments)), row.request) << row.name;
  }
}

TEST(ParseArguments, UsageErrorsSayWhatIsWrong) {
  for (const auto& row : kParseCases) {
    // Kept in a variable because get_if gives a pointer into it, which must stay valid while the
    // message is read.
    const Request request = ParseArguments(row.arguments);
    if (const auto* error = std::get_if<UsageError>(&request)) {
      EXPECT_FALSE(error->message.empty()) << row.name;
    }
  }
}

struct DropDirCase {
  const char* name;
  std::string given;
  std::string absolute;
};

// Of the short inputs, "" and "." mean the start itself, while "/" stays the root. From two
// characters on, a relative name is appended: "n2" gives "/bbs/n2". Nothing is resolved, so ".."
// gives "/bbs/.." and not "/".
const DropDirCase kDropDirCases[] = {
    {"absolute stays", "/bbs/node2", "/bbs/node2"},
    {"the root stays", "/", "/"},
    {"relative is taken from the start", "node2", "/bbs/node2"},
    {"two characters are a directory", "n2", "/bbs/n2"},
    {"one character is the start itself", ".", "/bbs"},
    {"empty is the start itself", "", "/bbs"},
    {"dot-dot is a directory", "..", "/bbs/.."},
};

TEST(AbsoluteDropDir, NamesTheSameDirectoryFromAnywhere) {
  for (const auto& row : kDropDirCases) {
    EXPECT_EQ(AbsoluteDropDir(row.given, "/bbs"), row.absolute) << row.name;
  }
  // A start that already ends in a slash must not get a second one, as in "//node2".
  EXPECT_EQ(AbsoluteDropDir("node2", "/"), "/node2");
}

TEST(DropDirProblem, OnlyBlanksAndControlsAreAProblem) {
  EXPECT_FALSE(DropDirProblem("/bbs/node2"));
  // Bytes above 0x7F, here a UTF-8 letter, are not control characters. The literal is split
  // because a hex escape takes in all hex digits that follow, and "d" and "e" are such digits.
  EXPECT_FALSE(DropDirProblem("/bbs/n\xC3\xB6" "de"));
  EXPECT_TRUE(DropDirProblem("/bbs/my node"));
  EXPECT_TRUE(DropDirProblem("/bbs/node\n2"));
}

TEST(InfoTexts, EndInALineEndAndNameTheProgram) {
  for (const std::string& text :
       {std::string(HelpText()), VersionText(), std::string(UsageText())}) {
    EXPECT_TRUE(text.ends_with('\n')) << text;
    EXPECT_NE(text.find("lockdoor"), std::string::npos) << text;
  }
  // Compared whole, so a new version number has to be entered here too.
  EXPECT_EQ(VersionText(), "lockdoor (Nodeguard) 1.00\n");
}

struct CompanionCase {
  const char* name;
  // Null stands for a variable that is not set. The table expects "" to be treated the same way.
  const char* fromEnvironment;
  std::string ownDir;
  std::set<std::string> executables;
  std::string command;
};

// A set variable wins without being looked up: "/build/lockbanr" is taken though the row's
// executables lack it. With own directory "/opt/x", "/opt/x/lockbanr" is not in the set, so the
// bare name is left for PATH. The row with an unknown directory lists "/lockbanr" so that joining
// "" and the name by a slash would show as a wrong result.
const CompanionCase kCompanionCases[] = {
    {"beside lockdoor", nullptr, "/usr/bin", {"/usr/bin/lockbanr"}, "/usr/bin/lockbanr"},
    {"not beside lockdoor: PATH", nullptr, "/opt/x", {"/usr/bin/lockbanr"}, "lockbanr"},
    {"own directory unknown: PATH", nullptr, "", {"/lockbanr"}, "lockbanr"},
    {"the variable first", "/build/lockbanr", "/usr/bin", {"/usr/bin/lockbanr"},
     "/build/lockbanr"},
    {"a relative variable from the start", "build/lockbanr", "/usr/bin", {}, "/bbs/build/lockbanr"},
    {"a bare name in the variable stays for PATH", "my-lockbanr", "/usr/bin", {},
     "my-lockbanr"},
    {"an empty variable counts as unset", "", "/usr/bin", {"/usr/bin/lockbanr"},
     "/usr/bin/lockbanr"},
};

TEST(CompanionCommand, VariableThenOwnDirectoryThenPath) {
  for (const auto& row : kCompanionCases) {
    // Answers from the row's own set, by the full path exactly as it is asked for.
    const auto executable = [&row](const std::string& path) {
      return row.executables.count(path) > 0;
    };
    EXPECT_EQ(CompanionCommand("lockbanr", row.fromEnvironment, row.ownDir, "/bbs", executable),
              row.command)
        << row.name;
  }
}

}  // namespace
}  // namespace nodeguard::launcher
