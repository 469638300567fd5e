/*
 * Checks that the bytes the renderer sends make an in-memory terminal show what the screen model
 * holds. Text and colours go into the model, which the renderer observes; on a flush its bytes run
 * through the rig's callback into the terminal, whose cells, colours and cursor are then compared
 * with the model's. Model, renderer and terminal must start with the cursor at the same cell, or
 * the comparison means nothing. The first two tests check the terminal's own colours and glyphs,
 * because the others rely on them.
 */
#include "platform/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/cp437_glyphs.h"
#include "tests/support/vterm_screen.h"

namespace nodeguard::testing {
namespace {

// The expected numbers are PC colours, which swap red and blue against ANSI: ANSI red (31) is PC 4
// and ANSI blue (44) is PC 1. Bold or bright adds 8, so bold red is 4 + 8 = 12.
struct ColourCase {
  const char* name;
  const char* sgr;
  int fg;
  int bg;
};

TEST(VtermScreen, MapsAnsiColoursToPcNumbers) {
  const ColourCase cases[] = {
      {"default", "\x1b[0m", 7, 0},           {"red on blue", "\x1b[31;44m", 4, 1},
      {"blue on red", "\x1b[34;41m", 1, 4},   {"yellow is brown", "\x1b[33;46m", 6, 3},
      {"bright cyan", "\x1b[96;40m", 11, 0},  {"bold red", "\x1b[1;31m", 12, 0},
      {"bright white", "\x1b[97;47m", 15, 7},
  };
  for (const auto& row : cases) {
    VtermScreen term;
    term.FeedUtf8(std::string(row.sgr) + "X");
    EXPECT_EQ(term.Fg(1, 1), row.fg) << row.name;
    EXPECT_EQ(term.Bg(1, 1), row.bg) << row.name;
    EXPECT_EQ(term.CellText(1, 1), "X") << row.name;
  }
}

TEST(VtermScreen, CallerBytesShowAsCodePage437) {
  VtermScreen term;
  // The form feed clears the screen and homes the cursor, so "junk" must be gone from row 1. The
  // three glyphs take 3 bytes each in UTF-8, which with "ok" makes the 11 bytes compared.
  term.FeedCaller("junk\x0C\xFE\xDF\xDCok\r\n\x1b[32mG");
  EXPECT_EQ(term.RowText(1).substr(0, 11), "\u25A0\u2580\u2584ok");
  EXPECT_EQ(term.CellText(1, 2), "G");
  EXPECT_EQ(term.Fg(1, 2), 2);
  EXPECT_EQ(term.CursorColumn(), 2);
  EXPECT_EQ(term.CursorRow(), 2);
}

// A model drawn by the renderer on an in-memory terminal, both starting with the
// cursor at the same cell.
struct RendererRig {
  explicit RendererRig(int column = 1, int row = 1) {
    // The escape sequence takes the row before the column, the two StartAt calls the column before
    // the row.
    term.FeedUtf8("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    screen.StartAt(column, row, 0x07);
    renderer.StartAt(column, row);
    screen.SetObserver(&renderer);
  }

  // Every cell of the terminal from row `fromRow` down shows the model's glyph and
  // colours, and the cursor rests where the model's does.
  // The operation is complete and the program waits: what changed goes out.
  void Show() {
    // Rest alone sends nothing; the bytes leave in the flush.
    screen.Rest();
    renderer.Flush();
  }

  ::testing::AssertionResult TerminalMatchesModel(int fromRow = 1) {
    Show();
    for (int r = fromRow; r <= kScreenRows; ++r)
      for (int c = 1; c <= kScreenColumns; ++c) {
        const Cell cell = screen.At(c, r);
        const std::string glyph = Cp437ToUtf8(cell.ch);
        // The attribute holds the foreground in its low four bits and the background above them:
        // 0x1E is 14 on 1.
        if (term.CellText(c, r) != glyph || term.Fg(c, r) != (cell.attr & 0x0F) ||
            term.Bg(c, r) != cell.attr >> 4)
          return ::testing::AssertionFailure()
                 << "column " << c << " row " << r << ": terminal shows '" << term.CellText(c, r)
                 << "' " << term.Fg(c, r) << " on " << term.Bg(c, r) << ", model '" << glyph << "' "
                 << (cell.attr & 0x0F) << " on " << (cell.attr >> 4)
                 << "\nterminal row: " << term.RowText(r);
      }
    if (term.CursorColumn() != screen.CursorColumn() || term.CursorRow() != screen.CursorRow())
      return ::testing::AssertionFailure()
             << "cursor at " << term.CursorColumn() << "," << term.CursorRow() << ", model at "
             << screen.CursorColumn() << "," << screen.CursorRow();
    return ::testing::AssertionSuccess();
  }

  void Line(int fg, int bg, const std::string& text) {
    screen.SetTextColour(fg);
    screen.SetBackColour(bg);
    screen.Write(text + "\r\n");
  }

  // Members are built in the order declared. The renderer stands last because it takes the model,
  // and its callback uses the terminal, `sent` and `writes`.
  VtermScreen term;
  std::string sent;
  ScreenModel screen;
  int writes = 0;
  host::TerminalScreen renderer{screen, [this](std::string_view bytes) {
                                  ++writes;
                                  sent += bytes;
                                  term.FeedUtf8(bytes);
                                }};
};

TEST(TerminalScreen, StartAtTheBottomRowAndScrollTheWholeScreen) {
  RendererRig rig(1, 25);
  for (int i = 0; i < 40; ++i) rig.Line(i % 16, i % 8, "line " + std::to_string(i));
  rig.screen.Write("end");
  EXPECT_TRUE(rig.TerminalMatchesModel());
}

TEST(TerminalScreen, ScrolledInRowTakesTheModelsColourBeforeAnyTextIsDrawn) {
  RendererRig rig(1, 25);
  rig.Line(14, 1, "blue");
  rig.screen.SetBackColour(5);
  // Bare line feeds bring in rows without writing a character, so background 5 can reach them only
  // through the scroll itself.
  rig.screen.Write("\n\n");
  EXPECT_TRUE(rig.TerminalMatchesModel());
}

TEST(TerminalScreen, EarlierLinesScrollAwayAsOnAPc) {
  RendererRig rig;
  rig.term.FeedUtf8("\x1b[1;1H");
  for (int r = 1; r <= 24; ++r) rig.term.FeedUtf8("shell " + std::to_string(r) + "\r\n");
  rig.screen.StartAt(1, 25, 0x07);
  rig.renderer.StartAt(1, 25);
  rig.screen.Write("one\r\ntwo\r\nthree");
  rig.Show();
  EXPECT_EQ(rig.term.RowText(1).substr(0, 7), "shell 3");
  EXPECT_EQ(rig.term.RowText(22).substr(0, 8), "shell 24");
  EXPECT_EQ(rig.term.RowText(23).substr(0, 4), "one ");
  EXPECT_EQ(rig.term.RowText(25).substr(0, 6), "three ");
}

TEST(TerminalScreen, ALineEndFirstAtTheBottomRowScrollsTheShellLinesUpIntact) {
  // Setting the scroll region homes the terminal's cursor: the first scroll must
  // move it back to row 25 although the renderer started there.
  RendererRig rig;
  rig.term.FeedUtf8("\x1b[1;1H");
  for (int r = 1; r <= 24; ++r) rig.term.FeedUtf8("shell " + std::to_string(r) + "\r\n");
  rig.screen.StartAt(1, 25, 0x07);
  rig.renderer.StartAt(1, 25);
  rig.screen.Write("\r\nfirst\r\nsecond");
  rig.Show();
  for (int r = 1; r <= 22; ++r) {
    const std::string shell = "shell " + std::to_string(r + 2);
    // The whole row is compared, padded to 80 columns, so that a stray character behind the text
    // shows too.
    EXPECT_EQ(rig.term.RowText(r), shell + std::string(80 - shell.size(), ' ')) << "row " << r;
  }
  // The model never held the shell's lines, so it can be compared only from row 23 down.
  EXPECT_TRUE(rig.TerminalMatchesModel(23));
  EXPECT_EQ(rig.term.RowText(24).substr(0, 6), "first ");
}

TEST(TerminalScreen, WindowAboveTheStatusLineScrollsWhileRow25Stays) {
  RendererRig rig(1, 25);
  rig.screen.SetWindow(1, 25, 80, 25);
  rig.screen.SetBackColour(1);
  rig.screen.SetTextColour(14);
  rig.screen.ClearWindow();
  rig.screen.Write(" status line ");
  rig.screen.SetWindow(1, 1, 80, 24);
  for (int i = 0; i < 60; ++i)
    rig.Line(15 - i % 16, (i + 3) % 8, std::string(i % 90, 'a' + i % 26));
  EXPECT_TRUE(rig.TerminalMatchesModel());
}

TEST(TerminalScreen, NarrowWindowScrollRedrawsOnlyTheWindow) {
  RendererRig rig;
  // Rows of one letter each, B to Y, surround the window, so a cell wrongly drawn or scrolled
  // outside it shows as a mismatch.
  for (int r = 1; r < 25; ++r) rig.Line(7, 0, std::string(80, static_cast<char>('A' + r)));
  rig.screen.SetWindow(20, 5, 40, 10);
  rig.screen.SetBackColour(4);
  rig.screen.ClearWindow();
  // The texts are 8 to 15 characters long and fit the window's 21 columns; fifteen of them in six
  // rows make it scroll.
  for (int i = 0; i < 15; ++i) rig.Line(i % 16, 4, "narrow " + std::to_string(i * 1234567));
  EXPECT_TRUE(rig.TerminalMatchesModel());
}

TEST(TerminalScreen, WrapsAtColumn80AndWritesTheBottomRightCell) {
  RendererRig rig(41, 20);
  rig.screen.SetWindow(1, 1, 80, 24);
  rig.screen.MoveCursor(41, 20);
  std::string text;
  // From column 41, 40 characters fill row 20 and the other 460 need six more rows, so the window
  // ending at row 24 scrolls while the text wraps.
  for (int i = 0; i < 500; ++i) text += static_cast<char>('!' + i % 90);
  rig.screen.Write(text);
  EXPECT_TRUE(rig.TerminalMatchesModel());
  rig.screen.SetWindow(1, 1, 80, 25);
  rig.screen.MoveCursor(75, 25);
  // Six letters from column 75 put the last one in column 80 of row 25.
  rig.screen.Write("corner");
  EXPECT_TRUE(rig.TerminalMatchesModel());
}

TEST(TerminalScreen, ClearsPaintTheBackgroundColour) {
  RendererRig rig(1, 25);
  rig.screen.SetBackColour(1);
  rig.screen.ClearWindow();
  EXPECT_TRUE(rig.TerminalMatchesModel());
  rig.screen.SetWindow(10, 5, 30, 8);
  rig.screen.SetBackColour(6);
  rig.screen.SetTextColour(15);
  rig.screen.ClearWindow();
  rig.screen.Write("inside");
  EXPECT_TRUE(rig.TerminalMatchesModel());
}

TEST(TerminalScreen, ShowsAll256GlyphsInTheirColours) {
  RendererRig rig;
  for (int byte = 0; byte < 256; ++byte) {
    // Bell, backspace, line feed and carriage return act on the screen and draw no glyph.
    if (byte == 0x07 || byte == 0x08 || byte == 0x0A || byte == 0x0D) continue;
    rig.screen.SetTextColour(byte % 16);
    rig.screen.SetBackColour(byte / 16 % 8);
    rig.screen.Write(std::string(1, static_cast<char>(byte)));
  }
  EXPECT_TRUE(rig.TerminalMatchesModel());
}

TEST(TerminalScreen, SendsOnlyWhatChanged) {
  RendererRig rig;
  rig.screen.SetTextColour(10);
  rig.screen.Write("same text");
  rig.Show();
  rig.sent.clear();
  rig.screen.MoveCursor(1, 1);
  rig.screen.Write("same test");
  rig.Show();
  // Only column 8 differs, "x" against "s". The colour is unchanged and so not sent again, and the
  // last move takes the cursor to column 10, where the model's rests.
  EXPECT_EQ(rig.sent, "\x1b[1;8Hs\x1b[1;10H");
  EXPECT_TRUE(rig.TerminalMatchesModel());
}

TEST(TerminalScreen, WhatChangedGoesOutInOneWriteWhenTheProgramWaits) {
  RendererRig rig(1, 25);
  for (int i = 0; i < 30; ++i) {
    rig.Line(i % 16, i % 8, "line " + std::to_string(i));
    rig.screen.Rest();
  }
  EXPECT_EQ(rig.writes, 0) << "nothing is sent before the program waits";
  rig.Show();
  EXPECT_EQ(rig.writes, 1);
  EXPECT_TRUE(rig.TerminalMatchesModel());
  EXPECT_EQ(rig.writes, 1) << "a flush with nothing changed sends nothing";
}

TEST(TerminalScreen, BellRingsWithoutTakingACell) {
  RendererRig rig;
  // The "b" must land in column 2, right after the "a".
  rig.screen.Write("a\ab");
  EXPECT_TRUE(rig.TerminalMatchesModel());
  EXPECT_EQ(rig.term.Bells(), 1);
}

TEST(TerminalScreen, GiveBackResetsModesAndKeepsThePicture) {
  RendererRig rig(1, 25);
  rig.screen.SetWindow(1, 1, 80, 24);
  rig.screen.SetBackColour(2);
  for (int i = 0; i < 30; ++i) rig.Line(14, 2, "x");
  rig.screen.Write("last");
  rig.Show();
  rig.sent.clear();
  rig.renderer.GiveBack();
  // The cursor is placed after the scroll region is reset, because that reset homes it. Row 24,
  // column 5 is where "last" ended in the window.
  EXPECT_EQ(rig.sent, "\x1b[0m\x1b[r\x1b[24;5H\x1b[?25h") << "SGR reset, DECSTBM reset";
  EXPECT_TRUE(rig.TerminalMatchesModel());
  // The first line end goes down to row 25 and the second scrolls. With the region still ending at
  // row 24, the prompt would stay on row 24.
  rig.term.FeedUtf8("\r\n\r\nprompt");
  EXPECT_EQ(rig.term.RowText(25).substr(0, 6), "prompt") << "the whole screen scrolls again";
  EXPECT_EQ(rig.term.Fg(1, 25), 7);
  EXPECT_EQ(rig.term.Bg(1, 25), 0);
}

}  // namespace
}  // namespace nodeguard::testing
