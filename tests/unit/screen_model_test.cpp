/*
 * Puts ScreenModel through writes, scrolls, clears, windows and colours, and checks its cells, its
 * cursor and what it reports to an observer. Two ways of counting meet here, both from 1: windows,
 * At and CursorColumn/CursorRow use the screen, while MoveCursor and WhereX/WhereY count inside
 * the window. Tests with an observer attach it after the set-up, so it records just the step under
 * test. FillScreen and Marker share one pattern, from which the expected cells are worked out.
 */
#include "common/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodeguard {
namespace {

// Keeps what the model told its observer.
struct RecordingObserver : ScreenObserver {
  void CellWritten(int, int, Cell) override { ++cells; }
  void WindowScrolled(const Rect& window, Cell blank) override {
    scrolls.push_back(window);
    lastBlank = blank;
  }
  void WindowCleared(const Rect& window, Cell blank) override {
    clears.push_back(window);
    lastBlank = blank;
  }
  void Bell() override { ++bells; }
  void CursorRests(int, int) override { ++rests; }

  int cells = 0;
  int bells = 0;
  int rests = 0;
  std::vector<Rect> scrolls;
  std::vector<Rect> clears;
  // Scrolls and clears both write here, so it holds the blank of whichever came last.
  Cell lastBlank;
};

// Every cell of the screen holds a letter for its row and a digit for its column,
// so a test sees what moved.
void FillScreen(ScreenModel& screen) {
  // This needs the window to be the whole screen, since MoveCursor and the wrapping both follow
  // the window. Call it before SetWindow.
  for (int r = 1; r <= kScreenRows; ++r) {
    screen.MoveCursor(1, r);
    std::string row;
    for (int c = 1; c <= kScreenColumns; ++c)
      row += static_cast<char>(c % 2 ? 'A' + r - 1 : '0' + c % 10);
    // Writing the last cell of row 25 would scroll: leave it.
    if (r == kScreenRows) row.pop_back();
    screen.Write(row);
  }
}

// Must stay the same formula as in FillScreen: column 13 of row 5 is 'E', column 12 is '2'. The
// one exception is column 80 of row 25, which FillScreen leaves blank.
char Marker(int column, int row) {
  return static_cast<char>(column % 2 ? 'A' + row - 1 : '0' + column % 10);
}

struct WriteCase {
  const char* name;
  Rect window;
  int column, row;  // where writing starts, in the window
  std::string text;
  int cursorColumn, cursorRow;  // on the screen, after the text
  // Only the cells listed are compared; the rest of the screen is not looked at.
  std::vector<std::tuple<int, int, char>> cells;  // on the screen
  int bells = 0;
};

TEST(ScreenModel, WritesBytesAtTheCursor) {
  // An empty window means the whole screen. In the window 10,5 to 20,10, column 10 of row 1 is
  // screen column 19 of row 5: X and Y fill 19 and 20, and Z wraps to column 10 of row 6. In the
  // last case Q is written in row 24 and the scroll that follows at once lifts it to row 23.
  const WriteCase cases[] = {
      {"text moves the cursor right", {}, 1, 1, "AB", 3, 1, {{1, 1, 'A'}, {2, 1, 'B'}}},
      {"wrap at the window's right column",
       {10, 5, 20, 10}, 10, 1, "XYZ", 11, 6, {{19, 5, 'X'}, {20, 5, 'Y'}, {10, 6, 'Z'}}},
      {"wrap at the screen's right column", {}, 79, 3, "XYZ", 2, 4,
       {{79, 3, 'X'}, {80, 3, 'Y'}, {1, 4, 'Z'}}},
      {"CR goes to the window's left column", {10, 5, 20, 10}, 5, 2, "ab\r", 10, 6,
       {{14, 6, 'a'}}},
      {"LF goes down and keeps the column", {}, 5, 3, "\nq", 6, 4, {{5, 4, 'q'}}},
      {"BS stops at the window's left column", {10, 5, 20, 10}, 2, 1, "\b\b\bk", 11, 5,
       {{10, 5, 'k'}}},
      {"BS moves left over the text", {}, 1, 1, "ab\bc", 3, 1, {{1, 1, 'a'}, {2, 1, 'c'}}},
      {"BEL rings and takes no cell", {}, 1, 1, "a\ab", 3, 1, {{1, 1, 'a'}, {2, 1, 'b'}}, 1},
      {"control bytes other than CR LF BS BEL are glyphs", {}, 1, 1, "\x1b\x0C\x01", 4, 1,
       {{1, 1, '\x1b'}, {2, 1, '\x0C'}, {3, 1, '\x01'}}},
      {"the window's bottom-right cell scrolls at once", {1, 1, 80, 24}, 80, 24, "Q", 1, 24,
       {{80, 23, 'Q'}, {80, 24, ' '}}},
  };
  for (const auto& row : cases) {
    ScreenModel screen;
    RecordingObserver observer;
    screen.StartAt(1, 1, 0x07);
    screen.SetWindow(row.window.left, row.window.top, row.window.right, row.window.bottom);
    // The position counts from the window's corner, so the window has to be set first.
    screen.MoveCursor(row.column, row.row);
    screen.SetObserver(&observer);
    screen.Write(row.text);
    EXPECT_EQ(screen.CursorColumn(), row.cursorColumn) << row.name;
    EXPECT_EQ(screen.CursorRow(), row.cursorRow) << row.name;
    for (const auto& [c, r, ch] : row.cells)
      EXPECT_EQ(screen.At(c, r).ch, static_cast<std::uint8_t>(ch))
          << row.name << " at column " << c << " row " << r;
    EXPECT_EQ(observer.bells, row.bells) << row.name;
  }
}

struct ScrollCase {
  const char* name;
  Rect window;
};

TEST(ScreenModel, ScrollsInsideTheWindowOnly) {
  const ScrollCase cases[] = {
      {"whole screen", {1, 1, 80, 25}},
      {"rows 1-24, the status line stays", {1, 1, 80, 24}},
      {"narrow window", {10, 5, 20, 10}},
      {"one row", {30, 12, 50, 12}},
  };
  for (const auto& row : cases) {
    ScreenModel screen;
    RecordingObserver observer;
    screen.StartAt(1, 1, 0x07);
    // The fill comes before the window and the colours. The whole screen gets the pattern in 0x07,
    // and a blank in the new colour can be told from an old cell.
    FillScreen(screen);
    const Rect& w = row.window;
    screen.SetWindow(w.left, w.top, w.right, w.bottom);
    screen.SetTextColour(14);
    screen.SetBackColour(1);
    // The last row counted inside the window: for rows 5 to 10 it is 10 - 5 + 1 = 6. A line feed
    // there must scroll, and the cursor keeps its column, w.left + 2 on the screen.
    screen.MoveCursor(3, w.bottom - w.top + 1);
    screen.SetObserver(&observer);
    screen.Write("\n");
    ASSERT_EQ(observer.scrolls.size(), 1u) << row.name;
    EXPECT_EQ(observer.scrolls[0], w) << row.name;
    // Background 1 and text colour 14 make 0x1E: the new row takes the current colours, not those
    // of the text that moved.
    EXPECT_EQ(observer.lastBlank, (Cell{' ', 0x1E})) << row.name;
    EXPECT_EQ(screen.CursorColumn(), w.left + 2) << row.name;
    EXPECT_EQ(screen.CursorRow(), w.bottom) << row.name;
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) {
        const bool inside = c >= w.left && c <= w.right && r >= w.top && r <= w.bottom;
        // The expectation starts as an untouched cell and later lines override it, so their order
        // matters. Inside the window a cell takes the character of the row below, and the bottom
        // row ends up blank whatever was set before. In the window of one row nothing moves up and
        // the row is just blanked.
        Cell expected{static_cast<std::uint8_t>(Marker(c, r)), 0x07};
        if (r == kScreenRows && c == kScreenColumns) expected.ch = ' ';
        if (inside && r < w.bottom) expected.ch = static_cast<std::uint8_t>(Marker(c, r + 1));
        // Row 24 takes over row 25, whose last cell FillScreen left blank, so that blank moves up
        // instead of a pattern character.
        if (inside && r + 1 == kScreenRows && c == kScreenColumns) expected.ch = ' ';
        if (inside && r == w.bottom) expected = Cell{' ', 0x1E};
        ASSERT_EQ(screen.At(c, r), expected) << row.name << " at column " << c << " row " << r;
      }
    }
  }
}

struct IgnoredCase {
  const char* name;
  int left, top, right, bottom;
};

TEST(ScreenModel, IgnoresWindowsOffTheScreenOrInsideOut) {
  const IgnoredCase cases[] = {
      {"left 0", 0, 1, 80, 25},         {"top 0", 1, 0, 80, 25},
      {"right 81", 1, 1, 81, 25},       {"bottom 26", 1, 1, 80, 26},
      {"left after right", 10, 1, 9, 25}, {"top below bottom", 1, 10, 80, 9},
  };
  for (const auto& row : cases) {
    ScreenModel screen;
    screen.StartAt(1, 1, 0x07);
    screen.SetWindow(5, 5, 60, 20);
    screen.MoveCursor(3, 4);
    // A refused window must change nothing. Column 3, row 4 of the window at 5,5 is 7,8 on the
    // screen, and the cursor has to be there still.
    screen.SetWindow(row.left, row.top, row.right, row.bottom);
    EXPECT_EQ(screen.Window(), (Rect{5, 5, 60, 20})) << row.name;
    EXPECT_EQ(screen.CursorColumn(), 7) << row.name;
    EXPECT_EQ(screen.CursorRow(), 8) << row.name;
  }
}

TEST(ScreenModel, IgnoresCursorPositionsOutsideTheWindow) {
  // The window is 11 columns wide and 6 rows high, so 12 and 7 are the first values outside it.
  const std::tuple<const char*, int, int> cases[] = {
      {"column 0", 0, 1}, {"row 0", 1, 0}, {"past the right column", 12, 1},
      {"below the bottom row", 1, 7},
  };
  for (const auto& [name, column, row] : cases) {
    ScreenModel screen;
    screen.StartAt(1, 1, 0x07);
    screen.SetWindow(10, 5, 20, 10);
    // The window's own last cell, screen position 20,10, is still allowed. The refused move after
    // it must leave the cursor there instead of clamping it or sending it home.
    screen.MoveCursor(11, 6);
    screen.MoveCursor(column, row);
    EXPECT_EQ(screen.CursorColumn(), 20) << name;
    EXPECT_EQ(screen.CursorRow(), 10) << name;
    EXPECT_EQ(screen.WhereX(), 11) << name;
    EXPECT_EQ(screen.WhereY(), 6) << name;
  }
}

TEST(ScreenModel, ClearWindowBlanksOnlyTheWindowInTheCurrentColour) {
  ScreenModel screen;
  RecordingObserver observer;
  screen.StartAt(1, 1, 0x07);
  FillScreen(screen);
  screen.SetWindow(10, 5, 20, 10);
  // The cursor is moved off the corner first, so the checks below show that clearing takes it back
  // to the window's top left.
  screen.MoveCursor(4, 4);
  screen.SetTextColour(14);
  screen.SetBackColour(4);
  screen.SetObserver(&observer);
  screen.ClearWindow();
  ASSERT_EQ(observer.clears.size(), 1u);
  EXPECT_EQ(observer.clears[0], (Rect{10, 5, 20, 10}));
  EXPECT_EQ(observer.lastBlank, (Cell{' ', 0x4E}));
  EXPECT_EQ(screen.CursorColumn(), 10);
  EXPECT_EQ(screen.CursorRow(), 5);
  // Row 25 is left out because its last cell does not follow the pattern; the window ends well
  // above it.
  for (int r = 1; r < kScreenRows; ++r)
    for (int c = 1; c <= kScreenColumns; ++c) {
      const bool inside = c >= 10 && c <= 20 && r >= 5 && r <= 10;
      const Cell expected =
          inside ? Cell{' ', 0x4E} : Cell{static_cast<std::uint8_t>(Marker(c, r)), 0x07};
      ASSERT_EQ(screen.At(c, r), expected) << "column " << c << " row " << r;
    }
}

TEST(ScreenModel, ColoursChangeOnlyTheirOwnHalf) {
  ScreenModel screen;
  // The highest bit of an attribute is blink. 0x8F without it is 0x0F, bright white on black.
  screen.StartAt(1, 1, 0x8F);
  EXPECT_EQ(screen.Attr(), 0x0F) << "blink is off at start-up";
  screen.SetBackColour(3);
  EXPECT_EQ(screen.Attr(), 0x3F);
  screen.SetTextColour(4);
  EXPECT_EQ(screen.Attr(), 0x34);
  // Three bits are kept of a background: 15 becomes 7, and with text colour 4 the attribute is
  // 0x74. A fourth bit would switch blink on.
  screen.SetBackColour(15);
  EXPECT_EQ(screen.Attr(), 0x74) << "background keeps 0-7";
  screen.Write("x");
  EXPECT_EQ(screen.At(1, 1), (Cell{'x', 0x74}));
}

TEST(ScreenModel, StartsWhereTheTerminalCursorIs) {
  ScreenModel screen;
  // A start outside the 80 by 25 screen is pulled to its edge, unlike MoveCursor, which ignores a
  // position outside the window.
  screen.StartAt(200, 40, 0x07);
  EXPECT_EQ(screen.CursorColumn(), 80);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.Window(), Rect{});
}

}  // namespace
}  // namespace nodeguard
