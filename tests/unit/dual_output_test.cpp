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

const std::string kHundred = [] {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}();

struct OutputCase {
  const char* name;
  std::int16_t comPort;
  bool ansiEnabled;
  std::vector<std::uint8_t> keys;  // waiting at the local keyboard before the action
  bool carrierGone;
  std::function<void(DualOutput&)> action;
  std::string wantSent;
  std::optional<std::vector<int>> wantFunctions;
  std::optional<std::string> wantRow1;   // the local row 1 afterwards
  std::optional<int> wantAttr;           // the local colour in force afterwards
  std::optional<std::size_t> wantKeysLeft;
  std::optional<int> wantExit;           // the program ended with this code
};

TEST(DualOutput, EdgeCases) {
  const OutputCase cases[] = {
      {"SendText of 100 characters reaches each side cut to 80", 1, false, {}, false,
       [](DualOutput& o) { o.SendText(kHundred); }, kHundred.substr(0, 80), {},
       kHundred.substr(0, 80), {}, {}, {}},
      {"SendLine of 100 characters", 1, false, {}, false,
       [](DualOutput& o) { o.SendLine(kHundred); }, kHundred.substr(0, 80) + "\n\r", {},
       kHundred.substr(0, 80), {}, {}, {}},
      {"SendLine of an empty text sends exactly LF CR", 1, false, {}, false,
       [](DualOutput& o) { o.SendLine(""); }, "\x0A\x0D", std::vector<int>{3, 1, 1}, "", {}, {},
       {}},
      {"SendText of an empty text sends nothing and drops one key", 1, false, {'x', 'y'}, false,
       [](DualOutput& o) { o.SendText(""); }, "", std::vector<int>{3}, "", {}, 1, {}},
      {"SendLine leaves a waiting key", 1, false, {'x'}, false,
       [](DualOutput& o) { o.SendLine("a"); }, "a\n\r", {}, "a", {}, 1, {}},
      {"three SendText calls drop three keys", 1, false, {'a', 'b', 'c'}, false,
       [](DualOutput& o) { o.SendText("1"); o.SendText("2"); o.SendText("3"); }, "123", {},
       "123", {}, 0, {}},
      {"the fourth of four keys is left", 1, false, {'a', 'b', 'c', 'd'}, false,
       [](DualOutput& o) { o.SendText("1"); o.SendText("2"); o.SendText("3"); }, "123", {},
       "123", {}, 1, {}},
      {"an extended key loses only its leading 0", 1, false, {0, 0x3B}, false,
       [](DualOutput& o) { o.SendText("1"); }, "1", {}, "1", {}, 1, {}},
      {"SetColour without ANSI only tests the carrier", 1, false, {}, false,
       [](DualOutput& o) { o.SetColour(14); o.SetColour(17); }, "", std::vector<int>{3, 3}, "",
       0x07, {}, {}},
      {"17 then 3: cyan on blue locally, the caller's background reset", 1, true, {}, false,
       [](DualOutput& o) { o.SetColour(17); o.SetColour(3); }, "\x1B[44m\x1B[0;36m", {}, {},
       0x13, {}, {}},
      {"3 then 17: cyan on blue on both sides", 1, true, {}, false,
       [](DualOutput& o) { o.SetColour(3); o.SetColour(17); }, "\x1B[0;36m\x1B[44m", {}, {},
       0x13, {}, {}},
      {"14 sends the seven bytes of bold yellow", 1, true, {}, false,
       [](DualOutput& o) { o.SetColour(14); }, "\x1B[1;33m", {}, {}, 0x0E, {}, {}},
      {"a repeated colour is sent again", 1, true, {}, false,
       [](DualOutput& o) { o.SetColour(20); o.SetColour(20); }, "\x1B[41m\x1B[41m", {}, {}, 0x47,
       {}, {}},
      {"18 and 19 send background green and cyan", 1, true, {}, false,
       [](DualOutput& o) { o.SetColour(18); o.SetColour(19); }, "\x1B[42m\x1B[46m", {}, {}, 0x37,
       {}, {}},
      {"SendBell rings at the caller only", 1, true, {}, false,
       [](DualOutput& o) { o.SendBell(); }, "\x07", {}, "", {}, {}, {}},
      {"ClearBoth sends a form feed", 1, true, {}, false, [](DualOutput& o) { o.ClearBoth(); },
       "\x0C", std::vector<int>{3, 1}, "", {}, {}, {}},
      {"ClearBoth with the carrier gone clears locally, then the carrier message", 1, true, {},
       true, [](DualOutput& o) { o.ClearBoth(); }, "", std::vector<int>{3, 5},
       "[[[ CARRIER DROPPED ]]] Returning to system....", {}, {}, 0},
      {"SendText with the carrier gone shows nothing of its own", 1, false, {}, true,
       [](DualOutput& o) { o.SendText("text"); }, "", std::vector<int>{3, 5},
       "[[[ CARRIER DROPPED ]]] Returning to system....", {}, {}, 0},
      {"SendLine with the carrier gone", 1, false, {}, true,
       [](DualOutput& o) { o.SendLine("text"); }, "", std::vector<int>{3, 5},
       "[[[ CARRIER DROPPED ]]] Returning to system....", {}, {}, 0},
      {"SetColour with the carrier gone changes the local colour first", 1, true, {}, true,
       [](DualOutput& o) { o.SetColour(17); }, "", std::vector<int>{3, 5},
       "[[[ CARRIER DROPPED ]]] Returning to system....", 0x1E, {}, 0},
      {"local operation sends nothing and tests no carrier; colours change with ANSI", -1, true,
       {}, true,
       [](DualOutput& o) {
         o.SetColour(3); o.SetColour(17); o.SendText("hi"); o.SendBell(); o.SendLine("!");
       },
       "", std::vector<int>{}, "hi!", 0x13, {}, {}},
      {"local operation without ANSI keeps the colour", -1, false, {}, false,
       [](DualOutput& o) { o.SetColour(3); o.SetColour(17); }, "", std::vector<int>{}, "", 0x07,
       {}, {}},
  };
  for (const auto& c : cases) {
    NoticeRig rig;
    for (const auto key : c.keys) rig.keyboard.Press(key);
    if (c.carrierGone) rig.fossil.carrierByStatusCall = {false};
    FossilPort port(rig.fossil, rig.console, c.comPort);
    DualOutput output(rig.console, port, c.ansiEnabled);
    std::optional<int> exitCode;
    try {
      c.action(output);
    } catch (const ProgramEnd& end) {
      exitCode = end.exitCode;
    }
    EXPECT_EQ(SpellBytes(rig.fossil.Transmitted()), SpellBytes(c.wantSent)) << c.name;
    if (c.wantFunctions) {
      EXPECT_EQ(rig.fossil.Functions(), *c.wantFunctions) << c.name;
    }
    if (c.wantRow1) {
      EXPECT_EQ(ScreenRow(rig.screen, 1), *c.wantRow1) << c.name;
    }
    if (c.wantAttr) {
      EXPECT_EQ(rig.screen.Attr(), *c.wantAttr) << c.name;
    }
    if (c.wantKeysLeft) {
      EXPECT_EQ(rig.keyboard.keys.size(), *c.wantKeysLeft) << c.name;
    }
    EXPECT_EQ(exitCode, c.wantExit) << c.name;
  }
}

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
  rig.console.SetBackColour(1);
  FossilPort port(rig.fossil, rig.console, 0);
  DualOutput output(rig.console, port, false);
  output.ClearBoth();
  EXPECT_EQ(ScreenRow(rig.screen, 1), "");
  EXPECT_EQ(rig.screen.At(80, 25).attr, 0x17);
  EXPECT_EQ(rig.screen.CursorColumn(), 1);
  EXPECT_EQ(rig.screen.CursorRow(), 1);
}

TEST(AnsiColourSequence, ForegroundsAreSevenBytesAndBackgroundsFive) {
  for (ColourCode code = 0; code < 24; ++code) {
    const auto sequence = AnsiColourSequence(code);
    EXPECT_EQ(sequence.size(), code < 16 ? 7u : 5u) << "code " << code;
    EXPECT_EQ(sequence.substr(0, 2), "\x1B[") << "code " << code;
  }
  EXPECT_EQ(AnsiColourSequence(4), "\x1B[0;31m");
  EXPECT_EQ(AnsiColourSequence(9), "\x1B[1;34m");
  EXPECT_EQ(AnsiColourSequence(21), "\x1B[45m");
  EXPECT_EQ(AnsiColourSequence(23), "\x1B[47m");
  EXPECT_EQ(AnsiColourSequence(24), "");
}

}  // namespace
}  // namespace nodeguard
