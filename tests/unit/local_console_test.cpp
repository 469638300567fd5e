/*
 * Drives LocalConsole through a rig of in-memory fakes and then reads back what it left there: the
 * screen cells, the cursor, the queued keys and the recorded pauses. The first tests fix the plain
 * output and input rules. The later ones set the keyboard's pending break, either beforehand or
 * while a read waits, and expect a ProgramEnd exception from the operations that honour it. Each
 * case gets a fresh console, so no cursor position or key carries over.
 */
#include "common/local_console.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "common/program_end.h"
#include "tests/support/fake_console.h"

namespace nodeguard {
namespace {

using testing::ConsoleRig;

// Columns and rows count from 1. Nothing is clipped here, so the caller must keep the last column,
// from + count - 1, inside the row.
std::string RowText(const ScreenModel& screen, int row, int from, int count) {
  std::string text;
  for (int c = from; c < from + count; ++c) text += static_cast<char>(screen.At(c, row).ch);
  return text;
}

TEST(LocalConsole, WritesNumbersAsDecimalDigits) {
  const std::tuple<const char*, long, std::string> cases[] = {
      {"zero", 0, "0"},
      {"positive", 2400, "2400"},
      {"negative", -1, "-1"},
      {"16-bit minimum", -32768, "-32768"},
      {"long minimum", LONG_MIN, std::to_string(LONG_MIN)},
  };
  for (const auto& [name, number, digits] : cases) {
    ConsoleRig rig;
    rig.console.ConsoleWrite(number);
    // Reads one cell more than the number needs, so that a surplus character fails the test: for
    // 2400, columns 1 to 5 must hold "2400 " and the cursor must stand at column 5.
    EXPECT_EQ(RowText(rig.screen, 1, 1, static_cast<int>(digits.size()) + 1), digits + " ")
        << name;
    EXPECT_EQ(rig.screen.CursorColumn(), static_cast<int>(digits.size()) + 1) << name;
  }
}

TEST(LocalConsole, WriteLineEndsWithCrLf) {
  ConsoleRig rig;
  // Starts away from column 1, so that the final column 1 can only come from the carriage return
  // and row 4 from the line feed.
  rig.console.MoveCursor(5, 3);
  rig.console.ConsoleWriteLine("hi");
  EXPECT_EQ(RowText(rig.screen, 3, 5, 2), "hi");
  EXPECT_EQ(rig.screen.CursorColumn(), 1);
  EXPECT_EQ(rig.screen.CursorRow(), 4);
}

TEST(LocalConsole, ExtendedKeyGivesZeroThenTheScanCode) {
  ConsoleRig rig;
  // One extended key takes two reads, first 0 and then its scan code, so 'x' is the third code
  // although it is the second key pressed.
  rig.keyboard.PressExtended(72);
  rig.keyboard.Press('x');
  EXPECT_TRUE(rig.console.KeyWaiting());
  EXPECT_EQ(rig.console.ReadKeyCode(), 0);
  EXPECT_EQ(rig.console.ReadKeyCode(), 72);
  EXPECT_EQ(rig.console.ReadKeyCode(), 'x');
  EXPECT_FALSE(rig.console.KeyWaiting());
}

TEST(LocalConsole, PauseOfZeroReturnsAtOnce) {
  ConsoleRig rig;
  rig.console.PauseMs(0);
  rig.console.PauseMs(1000);
  // The pause of zero must not reach the clock at all; an entry of 0 in front of the 1000 would
  // fail here.
  EXPECT_EQ(rig.clock.pauses, std::vector<unsigned>{1000});
}

struct BreakCase {
  const char* name;
  std::function<void(LocalConsole&)> operation;
  bool takesBreak;
};

TEST(LocalConsole, CtrlBreakTakesEffectAtTheNextWriteKeyReadOrPause) {
  const BreakCase cases[] = {
      {"text write", [](LocalConsole& c) { c.ConsoleWrite("x"); }, true},
      {"number write", [](LocalConsole& c) { c.ConsoleWrite(7L); }, true},
      {"line write", [](LocalConsole& c) { c.ConsoleWriteLine("x"); }, true},
      {"key read", [](LocalConsole& c) { c.ReadKeyCode(); }, true},
      {"text colour", [](LocalConsole& c) { c.SetTextColour(4); }, false},
      {"back colour", [](LocalConsole& c) { c.SetBackColour(1); }, false},
      {"key test", [](LocalConsole& c) { EXPECT_TRUE(c.KeyWaiting()); }, false},
      {"pause", [](LocalConsole& c) { c.PauseMs(10); }, true},
      {"pause of zero", [](LocalConsole& c) { c.PauseMs(0); }, false},
  };
  for (const auto& row : cases) {
    ConsoleRig rig;
    rig.console.MoveCursor(10, 4);
    // The queue holds three codes, one for 'a' and two for the extended key. They give the key
    // read something it could return, so the test shows that the break wins over a waiting key.
    rig.keyboard.Press('a');
    rig.keyboard.PressExtended(59);
    rig.keyboard.breakPending = true;
    if (!row.takesBreak) {
      EXPECT_NO_THROW(row.operation(rig.console)) << row.name;
      // The pending break must leave no trace yet: a "^C" would begin in this very cell.
      EXPECT_EQ(rig.screen.At(10, 4).ch, ' ') << row.name;
      EXPECT_EQ(rig.keyboard.keys.size(), 3u) << row.name << ": keys kept";
      continue;
    }
    try {
      row.operation(rig.console);
      ADD_FAILURE() << row.name << ": the program went on after Ctrl-Break";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, 255) << row.name;
      EXPECT_TRUE(end.report.empty()) << row.name;
    }
    // The break replaces the output instead of following it: had the text write put out its "x"
    // first, these cells would read "x^C".
    EXPECT_EQ(RowText(rig.screen, 4, 10, 3), "^C ") << row.name;
    EXPECT_EQ(rig.screen.CursorColumn(), 1) << row.name << ": CR LF after ^C";
    EXPECT_EQ(rig.screen.CursorRow(), 5) << row.name;
    EXPECT_TRUE(rig.keyboard.keys.empty()) << row.name << ": waiting keys dropped";
  }
}

TEST(LocalConsole, BreakDuringAKeyReadEndsTheProgram) {
  // The break arrives while the read waits: the keyboard answers the wait with it.
  struct BreakingKeyboard : testing::FakeKeyboard {
    // An empty answer together with breakPending is how a wait reports a break, so ReadKeyCode has
    // to look at the flag again after waiting, not only before.
    std::optional<std::uint8_t> WaitKey() override {
      breakPending = true;
      return std::nullopt;
    }
  } keyboard;
  ScreenModel screen;
  screen.StartAt(1, 1, 0x07);
  testing::FakeClock clock;
  LocalConsole console(screen, keyboard, clock);
  try {
    console.ReadKeyCode();
    ADD_FAILURE() << "the read returned a key";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 255);
  }
  EXPECT_EQ(RowText(screen, 1, 1, 2), "^C");
}

}  // namespace
}  // namespace nodeguard
