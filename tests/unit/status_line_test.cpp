/*
 * Draws the status line on a fake console and checks row 25 cell by cell and against golden
 * screens. It also checks the state left for the program: a window of rows 1 to 24, so that later
 * output and clears cannot reach the status row.
 */
#include "notice/status_line.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_console.h"
#include "tests/support/golden_screen.h"
#include "tests/support/notice_rig.h"

namespace nodeguard {
namespace {

using testing::ConsoleRig;
using testing::MatchesGoldenScreen;
using testing::ScreenRow;

struct StatusCase {
  const char* golden;
  std::int16_t comPort;
  std::uint16_t lineRate;
  const char* callerName;
  std::string wantFromColumn60;
};

TEST(DrawStatusLine, DrawsRow25AndLeavesTheWindowAbove) {
  // comPort counts from 0, so 1 shows as COM2, and -1 means a local caller, for whom the rate is
  // not shown.
  const StatusCase cases[] = {
      {"status_local", -1, 2400, "Jane Caller", "  Local Operation"},
      {"status_19200_com2", 1, 19200, "Jane Caller", "19200 Baud on COM2"},
      {"status_long_name", 0, 2400, "Bartholomew Fitzgeraldine-Quimbyx", "2400 Baud on COM1"},
  };
  for (const auto& c : cases) {
    ConsoleRig rig;
    // Text already on the screen must be gone afterwards; row 1 is checked to be empty.
    rig.console.ConsoleWrite("left over from the shell");
    DropInfo drop;
    drop.comPort = c.comPort;
    drop.lineRate = c.lineRate;
    drop.callerName = c.callerName;
    DrawStatusLine(rig.console, "1.00", drop);

    EXPECT_TRUE(MatchesGoldenScreen(rig.screen, c.golden)) << c.golden;
    const std::string row = ScreenRow(rig.screen, 25);
    EXPECT_EQ(row.substr(3, 17), " Nodeguard v1.00 ") << c.golden;
    EXPECT_EQ(row.substr(59), c.wantFromColumn60) << c.golden;
    EXPECT_EQ(ScreenRow(rig.screen, 1), "") << c.golden;
    // The high four bits are the background: black in columns 1 and 80, blue from 2 to 79.
    EXPECT_EQ(rig.screen.At(1, 25).attr, 0x07) << c.golden;
    EXPECT_EQ(rig.screen.At(80, 25).attr >> 4, 0) << c.golden;
    EXPECT_EQ(rig.screen.At(2, 25).attr >> 4, 1) << c.golden;
    EXPECT_EQ(rig.screen.At(79, 25).attr >> 4, 1) << c.golden;
    EXPECT_EQ(rig.screen.Window(), (Rect{1, 1, 80, 24})) << c.golden;
    EXPECT_EQ(rig.screen.CursorColumn(), 1) << c.golden;
    EXPECT_EQ(rig.screen.CursorRow(), 1) << c.golden;
    EXPECT_EQ(rig.screen.Attr(), 0x1F) << c.golden << ": white, background still blue";
  }
}

TEST(DrawStatusLine, LaterClearsAndScrollingLeaveRow25Alone) {
  ConsoleRig rig;
  DropInfo drop;
  drop.callerName = "Jane Caller";
  DrawStatusLine(rig.console, "1.00", drop);
  const std::string statusRow = ScreenRow(rig.screen, 25);
  // Thirty lines overflow the 24-row window, so it really scrolls before it is cleared.
  for (int i = 0; i < 30; ++i) rig.console.ConsoleWriteLine("scrolling");
  rig.console.ClearWindow();
  EXPECT_EQ(ScreenRow(rig.screen, 25), statusRow);
  EXPECT_EQ(ScreenRow(rig.screen, 24), "");
}

}  // namespace
}  // namespace nodeguard
