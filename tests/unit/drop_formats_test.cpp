// The drop files today's BBSes write, read by lockdoor: DOOR32.SYS, DOOR.SYS in its
// 52-line, 51-line and short forms, DORINFOx.DEF; and the DORINFO1.DEF it writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/drop/door32_sys.h"
#include "launcher/drop/door_sys.h"
#include "launcher/drop/dorinfo_def.h"
#include "launcher/drop/drop_handover.h"
#include "launcher/drop/drop_source.h"
#include "launcher/drop/drop_text.h"
#include "tests/support/temp_directory.h"

namespace nodeguard::launcher {
namespace {

// Lines joined by `end`, with or without a last line end.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n",
                  bool lastEnd = true) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    // The last line gets its end only with lastEnd: {"a", "b"} with "\n" and false gives "a\nb".
    if (i + 1 < lines.size() || lastEnd) text += end;
  }
  return text;
}

// DOOR32.SYS as a telnet BBS writes it, with the handle, emulation and node given.
std::vector<std::string> Door32(const std::string& handle = "5", const std::string& emulation = "1",
                                const std::string& node = "2") {
  return {"2", handle, "38400", "Velkor BBS 1.2", "17", "Jane Doe", "Janie", "50", "3600",
          emulation, node};
}

// DOOR.SYS in the GAP layout, 52 lines, with the port, the name and graphics given.
std::vector<std::string> DoorSys52(const std::string& port = "COM1:", const std::string& name = "JANE DOE",
                                   const std::string& graphics = "GR") {
  std::vector<std::string> lines = {port, "19200", "8", "3", "19200", "Y", "N", "Y", "Y", name,
                                    "Harbor Town", "555-1234", "555-4321", "SECRET", "50", "12",
                                    "12/24/26", "3600", "60", graphics, "23", "N"};
  while (lines.size() < 52) lines.push_back("0");
  return lines;
}

// The 51-line form: no DTE rate on line 5.
std::vector<std::string> DoorSys51(const std::string& graphics = "GR") {
  std::vector<std::string> lines = DoorSys52("COM1:", "JANE DOE", graphics);
  lines.erase(lines.begin() + 4);
  return lines;
}

// The short form: the first 16 lines.
std::vector<std::string> DoorSysShort() {
  std::vector<std::string> lines = DoorSys52();
  lines.resize(16);
  return lines;
}

TEST(DropText, LinesEndsAndBlanks) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF counts as one line end, but LF CR as two, which leaves an empty line between them. A
  // line end at the very end of the text adds no further line, and empty lines inside are kept
  // because the fields are found by line number.
  const Row rows[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF alone", "a\nb\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"no last line end", "a\r\nb", {"a", "b"}},
      {"an empty line kept", "a\r\n\r\nc\r\n", {"a", "", "c"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"blanks and tabs around a line", "  JANE DOE \t\r\n\t5  \r\n", {"JANE DOE", "5"}},
      {"Ctrl-Z ends the text", "a\r\nb\x1A\r\nc\r\n", {"a", "b"}},
      {"nothing", "", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(DropLines(row.bytes), row.lines) << row.name;
}

TEST(DropText, AUtf8FileIsTakenToCodePage437) {
  // José Müller in UTF-8 is é (0x82) and ü (0x81) in code page 437; a character
  // code page 437 has no glyph for is "?".
  EXPECT_EQ(DropLines("Jos\xC3\xA9 M\xC3\xBCller\r\n")[0], "Jos\x82 M\x81ller");
  // The first character is U+263A, which code page 437 holds as 0x01; the second has no place
  // there.
  EXPECT_EQ(DropLines("\xE2\x98\xBA \xE6\x97\xA5\r\n")[0], "\x01 ?");
  // Not UTF-8 (a lone 0x82): code page 437 as it stands.
  EXPECT_EQ(DropLines("Jos\x82\r\nM\xC3\xBCller\r\n")[0], "Jos\x82");
  // The choice is made for the whole file: one bad byte on the first line leaves the valid UTF-8
  // on the second unconverted, still two bytes for the one letter.
  EXPECT_EQ(DropLines("Jos\x82\r\nM\xC3\xBCller\r\n")[1], "M\xC3\xBCller");
  // An overlong form and a surrogate are not UTF-8.
  EXPECT_EQ(ToCp437("\xC0\xAF"), "\xC0\xAF");
  // Decoded loosely, the first pair would be "/" and these three bytes U+D800; both must come back
  // byte for byte.
  EXPECT_EQ(ToCp437("\xED\xA0\x80"), "\xED\xA0\x80");
}

TEST(DropText, Numbers) {
  struct Row {
    const char* text;
    std::optional<long> value;
  };
  // The whole text must be a number: a sign alone, trailing letters or a second number give no
  // value. Ten digits are refused too, although 1234567890 would fit a long.
  const Row rows[] = {{"5", 5},       {"-1", -1},        {"+3", 3},      {"0", 0},
                      {"38400", 38400}, {"", std::nullopt}, {"5x", std::nullopt},
                      {"x", std::nullopt}, {"-", std::nullopt}, {"1234567890", std::nullopt},
                      {"5 6", std::nullopt}};
  for (const Row& row : rows) EXPECT_EQ(DropNumber(row.text), row.value) << row.text;
}

TEST(Door32Sys, EveryFormOfTheHandleAndTheLineEnds) {
  struct Row {
    const char* name;
    std::string bytes;
    long handle;
    bool ansi;
  };
  const Row rows[] = {
      {"a real socket handle, CR LF", Lines(Door32("5")), 5, true},
      {"-1: no handle", Lines(Door32("-1")), -1, true},
      {"0: standard input", Lines(Door32("0")), 0, true},
      {"LF alone", Lines(Door32("7"), "\n"), 7, true},
      {"no last line end", Lines(Door32("5"), "\r\n", false), 5, true},
      {"trailing blanks", Lines({"2 ", "5  ", "38400 ", "Velkor BBS ", "17", "Jane Doe  ", "Janie",
                                 "50", "3600", "1 ", "2 "}),
       5, true},
      {"emulation 0: no ANSI", Lines(Door32("5", "0")), 5, false},
      {"emulation 2 (Avatar) has ANSI", Lines(Door32("5", "2")), 5, true},
  };
  for (const Row& row : rows) {
    // The same caller, node and speed are expected in each row, so a row shows that its variation
    // disturbs nothing else.
    const DropParse parse = ParseDoor32Sys(row.bytes);
    ASSERT_TRUE(parse.facts) << row.name << ": line " << parse.line << " " << parse.problem;
    EXPECT_EQ(parse.facts->handle, row.handle) << row.name;
    EXPECT_EQ(parse.facts->ansi, row.ansi) << row.name;
    EXPECT_EQ(parse.facts->port, 1) << row.name << ": a DOOR32.SYS caller is remote";
    EXPECT_EQ(parse.facts->caller, (CallerName{"Jane", "Doe"})) << row.name;
    EXPECT_EQ(parse.facts->alias, (CallerName{"Janie", ""})) << row.name;
    // Looks at the first letter of the row's name: only "trailing blanks" begins with t, and its
    // BBS line has no version. A new row whose name begins with t would be expected to have none
    // either.
    EXPECT_EQ(parse.facts->bbsName, "Velkor BBS" + std::string(row.name[0] == 't' ? "" : " 1.2"))
        << row.name;
    EXPECT_EQ(parse.facts->node, 2) << row.name;
    EXPECT_EQ(parse.facts->speed, 38400) << row.name;
  }
}

TEST(Door32Sys, LooseFieldsGetTheirDefaultsAndOnlyANamelessFileIsRefused) {
  // Without its last line the file has ten lines, which is a form of its own and not a fault.
  std::vector<std::string> noNode = Door32();
  noNode.pop_back();
  std::vector<std::string> aliasOnly = Door32();
  aliasOnly[5] = "";
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<long> handle;
    bool ansi;
    std::optional<long> node;
    // The notes the parser must leave, one for each value it replaced; an empty list means it took
    // the file as it stood.
    std::vector<std::string> defaulted;
  };
  const Row rows[] = {
      {"the handle is no number", Lines(Door32("socket")), std::nullopt, true, 2,
       {"line 2: the comm handle is \"socket\", no usable number; no handle taken"}},
      {"the emulation is no number", Lines(Door32("5", "ANSI")), 5, true, 2,
       {"line 10: the emulation is \"ANSI\", no usable number; ANSI taken"}},
      {"the node is no number", Lines(Door32("5", "1", "two")), 5, true, std::nullopt,
       {"line 11: the node is \"two\", no usable number; no node taken"}},
      {"a negative node", Lines(Door32("5", "0", "-2")), 5, false, std::nullopt,
       {"line 11: the node is \"-2\", no usable number; no node taken"}},
      {"ten lines name no node: nothing loose", Lines(noNode), 5, true, std::nullopt, {}},
      {"ends after the name", Lines({"2", "5", "38400", "BBS", "17", "Jane Doe"}), 5, true,
       std::nullopt, {"line 10: missing; ANSI taken"}},
  };
  for (const Row& row : rows) {
    const DropParse parse = ParseDoor32Sys(row.bytes);
    ASSERT_TRUE(parse.facts) << row.name << ": " << parse.problem;
    EXPECT_EQ(parse.facts->caller, (CallerName{"Jane", "Doe"})) << row.name;
    EXPECT_EQ(parse.facts->handle, row.handle) << row.name;
    EXPECT_EQ(parse.facts->ansi, row.ansi) << row.name;
    EXPECT_EQ(parse.facts->node, row.node) << row.name;
    EXPECT_EQ(parse.defaulted, row.defaulted) << row.name;
  }
  // The alias stands in for an empty real name, so this file is accepted.
  const DropParse alias = ParseDoor32Sys(Lines(aliasOnly));
  ASSERT_TRUE(alias.facts);
  EXPECT_EQ(alias.facts->caller, (CallerName{"Janie", ""})) << "no real name: the alias";
  for (const std::string& nameless : {Lines({"2", "5", "38400", "BBS", "17"}), std::string()}) {
    const DropParse parse = ParseDoor32Sys(nameless);
    EXPECT_FALSE(parse.facts);
    EXPECT_EQ(parse.line, 6);
    EXPECT_EQ(parse.problem, "no caller's name (nor an alias on line 7)");
  }
}

TEST(DoorSys, EveryForm) {
  struct Row {
    const char* name;
    std::string bytes;
    int port;
    bool ansi;
  };
  // Port 0 means a local caller. A mode that is present but unknown gives no ANSI, whereas the
  // short form, which has no mode line, gets ANSI. In the 51-line rows the name and the mode are
  // each one line higher, and the parser has to notice that by itself.
  const Row rows[] = {
      {"52 lines, COM1:", Lines(DoorSys52("COM1:")), 1, true},
      {"COM1 without the colon", Lines(DoorSys52("COM1")), 1, true},
      {"COM0: local", Lines(DoorSys52("COM0:")), 0, true},
      {"COM0 local", Lines(DoorSys52("COM0")), 0, true},
      {"com2: in lower case", Lines(DoorSys52("com2:")), 2, true},
      {"NG: no graphics", Lines(DoorSys52("COM1:", "JANE DOE", "NG")), 1, false},
      {"7E: no graphics", Lines(DoorSys52("COM1:", "JANE DOE", "7E")), 1, false},
      {"an unknown mode: none", Lines(DoorSys52("COM1:", "JANE DOE", "RIP")), 1, false},
      {"51 lines, line 5 the screen switch", Lines(DoorSys51()), 1, true},
      {"51 lines, NG", Lines(DoorSys51("NG")), 1, false},
      {"the short form: ANSI", Lines(DoorSysShort()), 1, true},
      {"LF alone", Lines(DoorSys52(), "\n"), 1, true},
      {"no last line end", Lines(DoorSys52(), "\r\n", false), 1, true},
      {"trailing blanks", Lines(DoorSys52("COM1:  ", "JANE DOE   ", "NG  ")), 1, false},
  };
  for (const Row& row : rows) {
    const DropParse parse = ParseDoorSys(row.bytes);
    ASSERT_TRUE(parse.facts) << row.name << ": line " << parse.line << " " << parse.problem;
    EXPECT_EQ(parse.facts->port, row.port) << row.name;
    EXPECT_EQ(parse.facts->ansi, row.ansi) << row.name;
    EXPECT_EQ(parse.facts->caller, (CallerName{"JANE", "DOE"})) << row.name;
    EXPECT_EQ(parse.facts->node, 3) << row.name;
    EXPECT_EQ(parse.facts->speed, 19200) << row.name;
    EXPECT_FALSE(parse.facts->handle) << row.name << ": no BBS puts a handle here";
    EXPECT_EQ(parse.facts->bbsName, "") << row.name;
  }
}

TEST(DoorSys, TheAliasOnLine36OrLine35) {
  std::vector<std::string> withAlias = DoorSys52();
  withAlias[35] = "SPARROW";
  const DropParse parse = ParseDoorSys(Lines(withAlias));
  ASSERT_TRUE(parse.facts);
  EXPECT_EQ(parse.facts->caller, (CallerName{"JANE", "DOE"}));
  EXPECT_EQ(parse.facts->alias, (CallerName{"SPARROW", ""}));
  withAlias.erase(withAlias.begin() + 4);  // the 51-line form
  EXPECT_EQ(ParseDoorSys(Lines(withAlias)).facts->alias, (CallerName{"SPARROW", ""}));
  // Its 16 lines end long before the alias would come.
  EXPECT_FALSE(ParseDoorSys(Lines(DoorSysShort())).facts->alias) << "the short form has none";
  // The alias is the caller's name for the programs with --alias only.
  const DropFacts facts = *parse.facts;
  // The first value of NamesGiven is the --alias switch; the parsed facts hold both names, and the
  // choice between them is made only here.
  EXPECT_EQ(FactsForPrograms(facts, NamesGiven{false, std::nullopt}, "host").caller,
            (CallerName{"JANE", "DOE"}));
  EXPECT_EQ(FactsForPrograms(facts, NamesGiven{true, std::nullopt}, "host").caller,
            (CallerName{"SPARROW", ""}));
}

TEST(DoorSys, LooseFieldsGetTheirDefaultsAndOnlyANamelessFileIsRefused) {
  std::vector<std::string> badSpeed = DoorSys52();
  badSpeed[1] = "fast";
  std::vector<std::string> badNode = DoorSys52();
  badNode[3] = "3a";
  struct Row {
    const char* name;
    std::string bytes;
    int port;
    long speed;
    std::optional<long> node;
    std::vector<std::string> defaulted;
  };
  // A port that cannot be read becomes COM1, a remote caller, and not the local port 0. The number
  // has an upper bound as well: COM300: is treated like no number at all. A bad speed becomes 0,
  // while a bad node is left without a value.
  const Row rows[] = {
      {"no port", Lines(DoorSys52("LOCAL")), 1, 19200, 3,
       {"line 1: \"LOCAL\" is no port such as COM1: or COM0:; COM1 taken"}},
      {"COM without a number", Lines(DoorSys52("COM:")), 1, 19200, 3,
       {"line 1: \"COM:\" is no port such as COM1: or COM0:; COM1 taken"}},
      {"a port beyond COM256", Lines(DoorSys52("COM300:")), 1, 19200, 3,
       {"line 1: \"COM300:\" is no port such as COM1: or COM0:; COM1 taken"}},
      {"the speed is no number", Lines(badSpeed), 1, 0, 3,
       {"line 2: the speed is \"fast\", no usable number; 0 taken"}},
      {"the node is no number", Lines(badNode), 1, 19200, std::nullopt,
       {"line 4: the node is \"3a\", no usable number; no node taken"}},
  };
  for (const Row& row : rows) {
    const DropParse parse = ParseDoorSys(row.bytes);
    ASSERT_TRUE(parse.facts) << row.name << ": " << parse.problem;
    EXPECT_EQ(parse.facts->caller, (CallerName{"JANE", "DOE"})) << row.name;
    EXPECT_EQ(parse.facts->port, row.port) << row.name;
    EXPECT_EQ(parse.facts->speed, row.speed) << row.name;
    EXPECT_EQ(parse.facts->node, row.node) << row.name;
    EXPECT_EQ(parse.defaulted, row.defaulted) << row.name;
  }
  for (const auto& nameless : {Lines({"COM1:", "19200", "8"}),
                               Lines({"COM1:", "19200", "8", "3", "19200", "Y", "N"}),
                               Lines(DoorSys52("COM1:", ""))}) {
    const DropParse parse = ParseDoorSys(nameless);
    EXPECT_FALSE(parse.facts) << nameless;
    EXPECT_EQ(parse.problem, "no caller's name") << nameless;
  }
}

TEST(Dorinfo, ReadsANodesFileAsTheProgramsReadIt) {
  // The first and last names have lines of their own here, 7 and 8, so "MARY ANN" stays whole
  // instead of being split at its blank.
  const std::string file = Lines({"VELKOR STATION", "SAM", "SYSOP", "COM2", "2400 BAUD,N,8,1", "0",
                                  "MARY ANN", "O'BRIEN", "HARBOR", "1", "50", "60", "-1"},
                                 "\n", false);
  const DropParse parse = ReadDorinfo(file);
  ASSERT_TRUE(parse.facts) << parse.problem;
  EXPECT_EQ(parse.facts->port, 2);
  // Only the number at the start of "2400 BAUD,N,8,1" counts.
  EXPECT_EQ(parse.facts->speed, 2400);
  EXPECT_TRUE(parse.facts->ansi);
  EXPECT_EQ(parse.facts->caller, (CallerName{"MARY ANN", "O'BRIEN"}));
  EXPECT_EQ(parse.facts->bbsName, "VELKOR STATION");
  // The programs' rules: three characters then the number, whatever they are; a
  // short file reads as empty values and port 0, local operation.
  EXPECT_EQ(ReadDorinfo(Lines({"B", "", "", "LPT1", "2400", "0", "A", "B"})).facts->port, 1);
  // The blank after the three skipped characters is passed over: "COM 3" gives 3.
  EXPECT_EQ(ReadDorinfo(Lines({"B", "", "", "COM 3", "2400", "0", "A", "B"})).facts->port, 3);
  // A file without a caller's name still gives facts here, with both names empty, where the
  // DOOR32.SYS and DOOR.SYS parsers would refuse it.
  EXPECT_EQ(ReadDorinfo(Lines({"B", "", "", "COM1"})).facts->caller, (CallerName{"", ""}));
  EXPECT_EQ(ReadDorinfo(Lines({"B"})).facts->port, 0);
  // An extra line, as some BBSes write: what lockbanr would find on line 10.
  EXPECT_FALSE(ReadDorinfo(Lines({"B", "", "", "COM1", "2400", "0", "A", "B", "", "CITY", "1"}))
                   .facts->ansi);
  // Here the whole file is refused, although both names are present; the problem text covers two
  // lines because it does not tell which of them was at fault.
  const DropParse malformed =
      ReadDorinfo(Lines({"B", "", "", "COM1", "2400", "0", "A", "B", "", "yes"}));
  EXPECT_FALSE(malformed.facts);
  EXPECT_EQ(malformed.problem,
            "line 4 or line 10 holds a malformed number: lockbanr would end with run-time error 106");
}

// Values a writer means otherwise than the programs read them reach the programs
// as the writer means them, in a copy; every other byte stays as it was.
TEST(Dorinfo, ValuesAreHandedOnAsTheirWriterMeansThem) {
  // ENiGMA's: an alias as both names, and 2 for ANSI colour.
  const std::string enigma = Lines({"ENiGMA BBS", "SYSOP", "", "COM1", "38400 BAUD,N,8,1", "0",
                                    "HAWK", "HAWK", "Home", "2", "255", "60", "-1"});
  const DropParse parse = ReadDorinfo(enigma);
  ASSERT_TRUE(parse.facts) << parse.problem;
  EXPECT_TRUE(parse.facts->ansi);
  // Equal first and last names are taken as one alias, so the last name is dropped.
  EXPECT_EQ(parse.facts->caller, (CallerName{"HAWK", ""}));
  ASSERT_TRUE(parse.handedOn);
  EXPECT_EQ(*parse.handedOn, Lines({"ENiGMA BBS", "SYSOP", "", "COM1", "38400 BAUD,N,8,1", "0",
                                    "HAWK", "", "Home", "1", "255", "60", "-1"}));
  // Two values were changed, and two notes are left about them.
  EXPECT_EQ(parse.defaulted.size(), 2u);
  // Reading the copy again must change nothing, or a file handed on twice would keep drifting.
  const DropParse again = ReadDorinfo(*parse.handedOn);
  EXPECT_TRUE(again.facts->ansi);
  EXPECT_FALSE(again.handedOn) << "the copy needs nothing more";
  // Where the programs find line 10's number: past an empty line 10, on line 11.
  const std::string skipped = Lines({"B", "", "", "COM1", "2400", "0", "A", "B", "", "", "2"},
                                    "\n");
  ASSERT_TRUE(ReadDorinfo(skipped).handedOn);
  EXPECT_EQ(*ReadDorinfo(skipped).handedOn,
            Lines({"B", "", "", "COM1", "2400", "0", "A", "B", "", "", "1"}, "\n"));
  // Files the programs read as their writers mean them go as they are.
  for (const std::string& plain :
       {Lines({"B", "", "", "COM1", "2400", "0", "JOHN", "SMITH", "", "1"}),
        Lines({"B", "", "", "COM1", "2400", "0", "JOHN", "SMITH", "", "0"}),
        Lines({"B", "", "", "COM1", "2400", "0", "", ""})}) {
    // The last of these files has two empty names, which are equal as well but must not count as a
    // repeated alias.
    EXPECT_FALSE(ReadDorinfo(plain).handedOn) << plain;
  }
}

TEST(Dorinfo, TheFileWrittenHasTheLayoutTheProgramsRead) {
  DropFacts facts;
  facts.bbsName = "VELKOR STATION";
  facts.caller = {"JANE", "DOE"};
  facts.port = 1;
  facts.speed = 38400;
  facts.ansi = true;
  // Thirteen lines, with CR LF after the last one too. Values the facts do not hold are still
  // written, as empty lines or fixed numbers, because the programs find each field by its line.
  EXPECT_EQ(FormatDorinfo(facts),
            "VELKOR STATION\r\n\r\n\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJANE\r\nDOE\r\n\r\n1\r\n"
            "0\r\n0\r\n-1\r\n");
  facts.port = 0;
  facts.ansi = false;
  EXPECT_EQ(DropLines(FormatDorinfo(facts))[3], "COM0");
  EXPECT_EQ(DropLines(FormatDorinfo(facts))[9], "0");
}

TEST(Dorinfo, ValuesAreCutAndCarryNoControlByte) {
  DropFacts facts;
  facts.bbsName = std::string(40, 'B');
  // A CR left in a name would split its line and move each later field down, and a Ctrl-Z would
  // end the text there. The length 9 covers the whole literal, its final LF included.
  facts.caller = {"JA\rNE\x1A", std::string("D\x1B[2JOE\x7F\n", 9)};
  const std::vector<std::string> lines = DropLines(FormatDorinfo(facts));
  // Still thirteen lines, so no byte of a value was taken for a line end.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], std::string(35, 'B'));
  EXPECT_EQ(lines[6], "JA?NE?");
  // Each control byte becomes one "?": ESC, DEL and LF give three, and the nine characters stay
  // nine. The printable "[2J" after the ESC is kept.
  EXPECT_EQ(lines[7], "D?[2JOE??");
  // A value from a UTF-8 DOOR32.SYS arrives as code page 437 bytes, kept as they are.
  facts.caller = {"Jos\x82", "M\x81ller"};
  // Bytes from 0x80 up are letters in code page 437 and not control bytes, so the filter must let
  // them through.
  EXPECT_EQ(DropLines(FormatDorinfo(facts))[6], "Jos\x82");
}

// The name the programs are given (the marker, the notice, --status come from it):
// DOOR32.SYS's handle only when --alias asks for it.
TEST(FactsForPrograms, TheAliasReplacesTheRealNameOnlyWithAlias) {
  std::vector<std::string> noAlias = Door32();
  noAlias[6] = "";
  const struct {
    const char* name;
    std::string file;
    bool alias;  // --alias
    std::string given;
  } rows[] = {
      {"without --alias: the real name", Lines(Door32()), false, "Jane Doe"},
      {"with --alias: the alias", Lines(Door32()), true, "Janie"},
      {"with --alias, a file without an alias: the real name", Lines(noAlias), true, "Jane Doe"},
  };
  for (const auto& row : rows) {
    const DropParse parse = ParseDoor32Sys(row.file);
    ASSERT_TRUE(parse.facts) << row.name << ": " << parse.problem;
    const CallerName given =
        FactsForPrograms(*parse.facts, NamesGiven{row.alias, std::nullopt}, "").caller;
    // Joins the two names for comparison, without a trailing blank when there is no last name, as
    // with "Janie".
    EXPECT_EQ(given.last.empty() ? given.first : given.first + " " + given.last, row.given)
        << row.name;
  }
}

// A drop file is read up to kMostDropBytes; a larger one is no drop file.
TEST(LoadDropFile, AFileOfExactlyTheLimitIsReadAndOneByteMoreIsRefused) {
  // Eleven complete lines; the filler added below becomes a twelfth, after all the fields the
  // parser needs.
  const std::string door32 = Lines(Door32());
  for (const std::size_t size : {kMostDropBytes, kMostDropBytes + 1}) {
    // A directory for each size, so the search finds one DOOR32.SYS and nothing left from the
    // other round.
    testing::TempDirectory directory;
    // The file's last line fills it to `size`.
    directory.Put("DOOR32.SYS", door32 + std::string(size - door32.size() - 2, 'x') + "\r\n");
    const DropLoad load = LoadDropFile(directory.Path().string(), std::nullopt);
    if (size == kMostDropBytes) {
      ASSERT_TRUE(load.source) << "a file of exactly " << size << " bytes: " << load.problem;
      // Facts alone would not prove this, since the fields stand at the start and a shortened read
      // would still yield them.
      EXPECT_EQ(load.source->bytes.size(), size) << "not read whole";
      ASSERT_TRUE(load.source->facts);
      EXPECT_EQ(load.source->facts->caller, (CallerName{"Jane", "Doe"}));
    } else {
      EXPECT_FALSE(load.source) << "a file of " << size << " bytes was taken";
      const std::string file = (directory.Path() / "DOOR32.SYS").string();
      EXPECT_EQ(load.problem,
                "cannot read the drop file " + file + ": larger than 64 KiB: not a drop file");
      // The file exists but was refused, which must not be reported as there being no drop file.
      EXPECT_FALSE(load.missing);
    }
  }
}

TEST(CallerNames, SplitAtTheFirstBlank) {
  // Only the first run of blanks separates the names: further words all go to the last name, and
  // extra blanks at the split are dropped. A single word leaves the last name empty, which is how
  // an alias such as "Janie" is held.
  EXPECT_EQ(SplitCallerName("JANE DOE"), (CallerName{"JANE", "DOE"}));
  EXPECT_EQ(SplitCallerName("JANE MARY DOE"), (CallerName{"JANE", "MARY DOE"}));
  EXPECT_EQ(SplitCallerName("JANE   DOE"), (CallerName{"JANE", "DOE"}));
  EXPECT_EQ(SplitCallerName("Cher"), (CallerName{"Cher", ""}));
  EXPECT_EQ(SplitCallerName(""), (CallerName{"", ""}));
}

}  // namespace
}  // namespace nodeguard::launcher
