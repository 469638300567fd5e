/*
 * Checks the two effects of an output call: the bytes that go to the caller through the serial
 * driver, and the text, colour and waiting keys on the local machine. One table holds the bulk of
 * the behaviour. A loop builds a new rig for a row, puts a port on the rig's driver and an output
 * object on that port, runs the row's action and compares the results. Waiting keys and a lost
 * carrier have to be in place before the action runs. Separate tests cover line ends, clearing in
 * a set colour and the colour sequences.
 */
#include "notice/dual_output.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/golden_screen.h"
#include "tests/support/notice_rig.h"

namespace nodeguard {
namespace {

using testing::NoticeRig;
using testing::RunToEnd;
using testing::ScreenRow;
using testing::SpellBytes;

// The digits repeat after ten characters, so index 79 holds '9' and index 80 holds '0'. A text cut
// to 80 therefore ends in "789", and a cut one place off shows in the last character as well as in
// the length.
const std::string kHundred = [] {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}();

// An empty optional leaves its property unchecked, except wantExit, where empty means that the
// program must not have ended.
struct OutputCase {
  const char* name;
  std::int16_t comPort;
  bool ansiEnabled;
  std::vector<std::uint8_t> keys{};  // waiting at the local keyboard before the action
  bool carrierGone;
  std::function<void(DualOutput&)> action;
  // Compared for each row, so "" demands that not one byte went out.
  std::string wantSent;
  // Driver function numbers in call order: 3 asks for the status, 1 sends one byte, 5 gives the
  // port up. SendLine("") wants 3, 1, 1: one carrier test, then LF and CR. An empty vector demands
  // that the driver was not called, while an absent one checks nothing.
  std::optional<std::vector<int>> wantFunctions{};
  std::optional<std::string> wantRow1{};  // the local row 1 afterwards
  // The background is in the high four bits and the foreground in the low four. Codes from 16 up
  // set background code - 16, so 3 and 17 in either order give 0x13, and 20 on the starting 0x07
  // gives 0x47. The 0x1E wanted with the carrier gone has background 1, which shows that
  // SetColour(17) took effect before the carrier test ended the program.
  std::optional<int> wantAttr{};          // the local colour in force afterwards
  // Counts queue entries, not keystrokes: the extended key 0, 0x3B is two of them, so one SendText
  // takes the 0 and leaves 1.
  std::optional<std::size_t> wantKeysLeft{};
  std::optional<int> wantExit{};          // the program ended with this code
};

TEST(DualOutput, EdgeCases) {
  // The order of the colour calls matters to the caller only. A foreground sequence starts with
  // attribute 0 or 1, and 0 resets what was set before, so 17 then 3 loses the caller's blue
  // background while the local colour stays 0x13. With 3 then 17 both sides agree.
  const OutputCase cases[] = {
      {.name = "SendText of 100 characters reaches each side cut to 80", .comPort = 1,
       .ansiEnabled = false, .carrierGone = false,
       .action = [](DualOutput& o) { o.SendText(kHundred); }, .wantSent = kHundred.substr(0, 80),
       .wantRow1 = kHundred.substr(0, 80)},
      {.name = "SendLine of 100 characters", .comPort = 1, .ansiEnabled = false,
       .carrierGone = false, .action = [](DualOutput& o) { o.SendLine(kHundred); },
       .wantSent = kHundred.substr(0, 80) + "\n\r", .wantRow1 = kHundred.substr(0, 80)},
      {.name = "SendLine of an empty text sends exactly LF CR", .comPort = 1, .ansiEnabled = false,
       .carrierGone = false, .action = [](DualOutput& o) { o.SendLine(""); },
       .wantSent = "\x0A\x0D", .wantFunctions = std::vector<int>{3, 1, 1}, .wantRow1 = ""},
      {.name = "SendText of an empty text sends nothing and drops one key", .comPort = 1,
       .ansiEnabled = false, .keys = {'x', 'y'}, .carrierGone = false,
       .action = [](DualOutput& o) { o.SendText(""); }, .wantSent = "",
       .wantFunctions = std::vector<int>{3}, .wantRow1 = "", .wantKeysLeft = 1},
      {.name = "SendLine leaves a waiting key", .comPort = 1, .ansiEnabled = false, .keys = {'x'},
       .carrierGone = false, .action = [](DualOutput& o) { o.SendLine("a"); }, .wantSent = "a\n\r",
       .wantRow1 = "a", .wantKeysLeft = 1},
      {.name = "three SendText calls drop three keys", .comPort = 1, .ansiEnabled = false,
       .keys = {'a', 'b', 'c'}, .carrierGone = false,
       .action = [](DualOutput& o) { o.SendText("1"); o.SendText("2"); o.SendText("3"); },
       .wantSent = "123", .wantRow1 = "123", .wantKeysLeft = 0},
      {.name = "the fourth of four keys is left", .comPort = 1, .ansiEnabled = false,
       .keys = {'a', 'b', 'c', 'd'}, .carrierGone = false,
       .action = [](DualOutput& o) { o.SendText("1"); o.SendText("2"); o.SendText("3"); },
       .wantSent = "123", .wantRow1 = "123", .wantKeysLeft = 1},
      {.name = "an extended key loses only its leading 0", .comPort = 1, .ansiEnabled = false,
       .keys = {0, 0x3B}, .carrierGone = false, .action = [](DualOutput& o) { o.SendText("1"); },
       .wantSent = "1", .wantRow1 = "1", .wantKeysLeft = 1},
      {.name = "SetColour without ANSI only tests the carrier", .comPort = 1, .ansiEnabled = false,
       .carrierGone = false, .action = [](DualOutput& o) { o.SetColour(14); o.SetColour(17); },
       .wantSent = "", .wantFunctions = std::vector<int>{3, 3}, .wantRow1 = "", .wantAttr = 0x07},
      {.name = "17 then 3: cyan on blue locally, the caller's background reset", .comPort = 1,
       .ansiEnabled = true, .carrierGone = false,
       .action = [](DualOutput& o) { o.SetColour(17); o.SetColour(3); },
       .wantSent = "\x1B[44m\x1B[0;36m", .wantAttr = 0x13},
      {.name = "3 then 17: cyan on blue on both sides", .comPort = 1, .ansiEnabled = true,
       .carrierGone = false, .action = [](DualOutput& o) { o.SetColour(3); o.SetColour(17); },
       .wantSent = "\x1B[0;36m\x1B[44m", .wantAttr = 0x13},
      {.name = "14 sends the seven bytes of bold yellow", .comPort = 1, .ansiEnabled = true,
       .carrierGone = false, .action = [](DualOutput& o) { o.SetColour(14); },
       .wantSent = "\x1B[1;33m", .wantAttr = 0x0E},
      {.name = "a repeated colour is sent again", .comPort = 1, .ansiEnabled = true,
       .carrierGone = false, .action = [](DualOutput& o) { o.SetColour(20); o.SetColour(20); },
       .wantSent = "\x1B[41m\x1B[41m", .wantAttr = 0x47},
      {.name = "18 and 19 send background green and cyan", .comPort = 1, .ansiEnabled = true,
       .carrierGone = false, .action = [](DualOutput& o) { o.SetColour(18); o.SetColour(19); },
       .wantSent = "\x1B[42m\x1B[46m", .wantAttr = 0x37},
      {.name = "SendBell rings at the caller only", .comPort = 1, .ansiEnabled = true,
       .carrierGone = false, .action = [](DualOutput& o) { o.SendBell(); }, .wantSent = "\x07",
       .wantRow1 = ""},
      {.name = "ClearBoth sends a form feed", .comPort = 1, .ansiEnabled = true,
       .carrierGone = false, .action = [](DualOutput& o) { o.ClearBoth(); }, .wantSent = "\x0C",
       .wantFunctions = std::vector<int>{3, 1}, .wantRow1 = ""},
      {.name = "ClearBoth with the carrier gone clears locally, then the carrier message",
       .comPort = 1, .ansiEnabled = true, .carrierGone = true,
       .action = [](DualOutput& o) { o.ClearBoth(); }, .wantSent = "",
       .wantFunctions = std::vector<int>{3, 5},
       .wantRow1 = "[[[ CARRIER DROPPED ]]] Returning to system....", .wantExit = 0},
      {.name = "SendText with the carrier gone shows nothing of its own", .comPort = 1,
       .ansiEnabled = false, .carrierGone = true,
       .action = [](DualOutput& o) { o.SendText("text"); }, .wantSent = "",
       .wantFunctions = std::vector<int>{3, 5},
       .wantRow1 = "[[[ CARRIER DROPPED ]]] Returning to system....", .wantExit = 0},
      {.name = "SendLine with the carrier gone", .comPort = 1, .ansiEnabled = false,
       .carrierGone = true, .action = [](DualOutput& o) { o.SendLine("text"); }, .wantSent = "",
       .wantFunctions = std::vector<int>{3, 5},
       .wantRow1 = "[[[ CARRIER DROPPED ]]] Returning to system....", .wantExit = 0},
      {.name = "SetColour with the carrier gone changes the local colour first", .comPort = 1,
       .ansiEnabled = true, .carrierGone = true, .action = [](DualOutput& o) { o.SetColour(17); },
       .wantSent = "", .wantFunctions = std::vector<int>{3, 5},
       .wantRow1 = "[[[ CARRIER DROPPED ]]] Returning to system....", .wantAttr = 0x1E,
       .wantExit = 0},
      {.name = "local operation sends nothing and tests no carrier; colours change with ANSI",
       .comPort = -1, .ansiEnabled = true, .carrierGone = true,
       .action = [](DualOutput& o) {
         // The carrier is gone in this row, yet no exit is wanted, because port -1 means that the
         // driver is not asked. The bell leaves no character between "hi" and "!".
         o.SetColour(3); o.SetColour(17); o.SendText("hi"); o.SendBell(); o.SendLine("!");
       }, .wantSent = "", .wantFunctions = std::vector<int>{}, .wantRow1 = "hi!", .wantAttr = 0x13},
      {.name = "local operation without ANSI keeps the colour", .comPort = -1, .ansiEnabled = false,
       .carrierGone = false, .action = [](DualOutput& o) { o.SetColour(3); o.SetColour(17); },
       .wantSent = "", .wantFunctions = std::vector<int>{}, .wantRow1 = "", .wantAttr = 0x07},
  };
  for (const auto& c : cases) {
    // A new rig for each row, since the cursor, the colour, waiting keys and recorded driver calls
    // would otherwise carry over into the next one.
    NoticeRig rig;
    for (const auto key : c.keys) rig.keyboard.Press(key);
    // One entry is enough: the rows that lose the carrier on a real port expect a single status
    // call before function 5.
    if (c.carrierGone) rig.fossil.carrierByStatusCall = {false};
    // Port and output are destroyed before the rig they are built on, as locals go in reverse
    // order.
    FossilPort port(rig.fossil, rig.console, c.comPort);
    DualOutput output(rig.console, port, c.ansiEnabled);
    std::optional<int> exitCode;
    // The end of the program arrives here as an exception, so the checks below still run and can
    // look at the screen and the driver calls it left behind.
    try {
      c.action(output);
    } catch (const ProgramEnd& end) {
      exitCode = end.exitCode;
    }
    // Both sides pass through SpellBytes, so the comparison is between like forms.
    EXPECT_EQ(SpellBytes(rig.fossil.Transmitted()), SpellBytes(c.wantSent)) << c.name;
    if (c.wantFunctions) {
      EXPECT_EQ(rig.fossil.Functions(), *c.wantFunctions) << c.name;
    }
    if (c.wantRow1) {
      EXPECT_EQ(ScreenRow(rig.screen, 1), *c.wantRow1) << c.name;
    }
    if (c.wantAttr) {
      // Read after the action has finished or thrown, so it includes a colour set by the carrier
      // message.
      EXPECT_EQ(rig.screen.Attr(), *c.wantAttr) << c.name;
    }
    if (c.wantKeysLeft) {
      EXPECT_EQ(rig.keyboard.keys.size(), *c.wantKeysLeft) << c.name;
    }
    // Compared without a condition: a row that names no exit code fails if ProgramEnd was thrown.
    EXPECT_EQ(exitCode, c.wantExit) << c.name;
  }
}

// The two line ends are opposite in order. That "f" stands at the start of row 2 shows that the
// local one returns to the first column as well as moving down.
TEST(DualOutput, LineEndIsCrLfLocallyAndLfCrToTheCaller) {
  NoticeRig rig;
  FossilPort port(rig.fossil, rig.console, 0);
  DualOutput output(rig.console, port, false);
  output.SendText("abc");
  output.SendLine("de");
  output.SendText("f");
  EXPECT_EQ(rig.fossil.Transmitted(), "abcde\n\rf");
  EXPECT_EQ(ScreenRow(rig.screen, 1), "abcde");
  EXPECT_EQ(ScreenRow(rig.screen, 2), "f");
}

TEST(DualOutput, ClearBothClearsTheLocalWindowInTheCurrentColour) {
  NoticeRig rig;
  rig.console.ConsoleWrite("old text");
  // Set on the console itself, because SetColour leaves the local colour alone when ANSI is off,
  // as it is here.
  rig.console.SetBackColour(1);
  FossilPort port(rig.fossil, rig.console, 0);
  DualOutput output(rig.console, port, false);
  output.ClearBoth();
  EXPECT_EQ(ScreenRow(rig.screen, 1), "");
  // The corner farthest from the cursor's home, so a clear that stops early is noticed. 0x17 is
  // background 1 with the foreground still 7.
  EXPECT_EQ(rig.screen.At(80, 25).attr, 0x17);
  EXPECT_EQ(rig.screen.CursorColumn(), 1);
  EXPECT_EQ(rig.screen.CursorRow(), 1);
}

TEST(AnsiColourSequence, ForegroundsAreSevenBytesAndBackgroundsFive) {
  for (ColourCode code = 0; code < 24; ++code) {
    const auto sequence = AnsiColourSequence(code);
    // Codes below 16 are foregrounds, with ESC [ attribute ; 3 digit m making seven bytes. Codes
    // 16 to 23 are backgrounds, with ESC [ 4 digit m making five.
    EXPECT_EQ(sequence.size(), code < 16 ? 7u : 5u) << "code " << code;
    EXPECT_EQ(sequence.substr(0, 2), "\x1B[") << "code " << code;
  }
  // The codes number red and blue the other way round from ANSI: 4 becomes 31, and 9, which is 8 +
  // 1, becomes bold with 34. Code 21 is background 5, the same digit in both numberings.
  EXPECT_EQ(AnsiColourSequence(4), "\x1B[0;31m");
  EXPECT_EQ(AnsiColourSequence(9), "\x1B[1;34m");
  EXPECT_EQ(AnsiColourSequence(21), "\x1B[45m");
  EXPECT_EQ(AnsiColourSequence(23), "\x1B[47m");
  // 24 is the first code past the backgrounds and yields no bytes at all.
  EXPECT_EQ(AnsiColourSequence(24), "");
}

}  // namespace
}  // namespace nodeguard
