/*
 * Runs the notice to its end against a fake console, clock, keyboard and driver, and checks what
 * is left behind. For the ShowBusyNotice tests RunNotice paints the status line and the notice,
 * copies the local screen at the first clock read, and lets a key or the timeout end the wait. The
 * tests compare that copy with golden pictures, or replay the sent bytes through a VtermScreen and
 * compare the caller's picture with expected rows or with the local screen. PadBlanks and
 * FinishSession get rigs of their own, so the driver calls of a single step can be counted.
 */
#include "notice/busy_notice.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "notice/status_line.h"
#include "platform/base/cp437_glyphs.h"
#include "tests/support/golden_screen.h"
#include "tests/support/notice_rig.h"
#include "tests/support/vterm_screen.h"

namespace nodeguard {
namespace {

using testing::MatchesGoldenBytes;
using testing::MatchesGoldenScreen;
using testing::NoticeRig;
using testing::RunToEnd;
using testing::ScreenRow;
using testing::VtermScreen;

NoticeTexts Sample() { return NoticeTexts{"Quill BBS", "1.00", "Trade Wars", "John Holder"}; }

// The alphabet starts again after z, so 28 letters end in "zab". Neighbouring columns always
// differ, which makes a lost or doubled column show up in a picture.
LineText Letters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
  return LineText(text);
}

// What one run of the notice left behind.
struct NoticeRun {
  ScreenModel atWait;       // the local screen when the wait began
  std::string sent;         // every byte to the caller
  std::vector<int> functions;
  ProgramEnd end;
  std::vector<unsigned> pauses;
};

// Paints the notice as the run sequence does, after the status line, and ends it
// with a key on the first pass of the wait, or lets the wait time out.
NoticeRun RunNotice(const NoticeTexts& texts, bool ansiEnabled, std::int16_t comPort,
                    bool timeOut = false) {
  NoticeRig rig;
  DropInfo drop;
  drop.comPort = comPort;
  drop.lineRate = 2400;
  drop.ansiEnabled = ansiEnabled;
  drop.callerName = "Jane Caller";
  DrawStatusLine(rig.console, texts.versionText, drop);
  // The notice starts from a black background, whatever colour the status line used last.
  rig.console.SetBackColour(0);

  FossilPort port(rig.fossil, rig.console, comPort);
  DualOutput output(rig.console, port, ansiEnabled);
  KeyWait keyWait(rig.console, rig.clock, rig.idle, port, output);
  NoticeRun run;
  // The first clock read marks the start of the wait, when the notice is fully painted, so the
  // picture is copied there and the key is supplied only then. Each read also moves the time on by
  // 1000 ms; without that a wait with no key would never reach its timeout.
  rig.clock.onRead = [&](int read) {
    if (read == 1) {
      run.atWait = rig.screen;
      // With an open line the key comes from the caller through the driver's input queue,
      // otherwise from the local keyboard.
      if (!timeOut && port.LineOpen()) rig.fossil.input.push_back('y');
      if (!timeOut && !port.LineOpen()) rig.keyboard.Press('y');
    }
    rig.clock.nowMs += 1000;
  };
  // The program ends by throwing, and RunToEnd catches it. The results below are therefore
  // collected whichever of the two calls ends the run.
  run.end = RunToEnd([&] {
    ShowBusyNotice(output, keyWait, texts);
    FinishSession(output, rig.console, port);
  });
  run.sent = rig.fossil.Transmitted();
  run.functions = rig.fossil.Functions();
  run.pauses = rig.clock.pauses;
  return run;
}

struct ScreenCase {
  const char* golden;
  NoticeTexts texts;
  bool ansiEnabled;
};

TEST(ShowBusyNotice, LocalPicture) {
  const ScreenCase cases[] = {
      {"notice_normal_ansi", Sample(), true},
      {"notice_normal_plain", Sample(), false},
      {"notice_bbs37_ansi", {Letters(37), "1.00", "Trade Wars", "John Holder"}, true},
      {"notice_bbs50_ansi", {Letters(50), "1.00", "Trade Wars", "John Holder"}, true},
      {"notice_door69_ansi", {"Quill BBS", "1.00", Letters(69), "John Holder"}, true},
      {"notice_door80_ansi", {"Quill BBS", "1.00", Letters(80), "John Holder"}, true},
      {"notice_noholder_ansi", {"Quill BBS", "1.00", "Trade Wars", ""}, true},
  };
  for (const auto& c : cases) {
    // Port -1 is local operation: no line is open, and the key comes from the keyboard.
    const NoticeRun run = RunNotice(c.texts, c.ansiEnabled, -1);
    EXPECT_TRUE(MatchesGoldenScreen(run.atWait, c.golden)) << c.golden;
    EXPECT_EQ(run.end.exitCode, 0) << c.golden;
  }
}

TEST(ShowBusyNotice, RowWidthsFollowTheTexts) {
  // The header is a blank and the BBS name, filled up to 38 columns, then 40 columns of program
  // name and version. So 37 letters give 38 + 40 = 78, and 38 letters push it to 39 + 40 = 79. The
  // door row is 8 columns of label, the title, a blank and a shadow block: 8 + 69 + 1 + 1 = 79.
  // Its shadow below starts at column 9 and is two wider than the title: 8 + 71 = 79.
  struct Case {
    const char* name;
    NoticeTexts texts;
    int row;
    std::size_t width;
  } cases[] = {
      {"header of a 37-character BBS name", {Letters(37), "1.00", "x", "y"}, 1, 78},
      {"header of a 38-character BBS name grows", {Letters(38), "1.00", "x", "y"}, 1, 79},
      {"door row of a 69-character title grows", {"b", "1.00", Letters(69), "y"}, 3, 79},
      {"door shadow of a 69-character title", {"b", "1.00", Letters(69), "y"}, 4, 79},
      {"holder row of an empty name", {"b", "1.00", "x", ""}, 5, 78},
      {"holder shadow of an empty name", {"b", "1.00", "x", ""}, 6, 78},
  };
  for (const auto& c : cases) {
    // A caller's screen wider than the panel, so that a grown row does not wrap; a
    // row ends at its last cell with a glyph or a background of its own.
    const NoticeRun run = RunNotice(c.texts, true, 1);
    VtermScreen caller(120, 25);
    caller.FeedCaller(run.sent);
    // Ends up as the last column that is not a black blank. Blanks on a coloured background count,
    // because the panel's padding is made of them.
    std::size_t width = 0;
    for (int column = 1; column <= 120; ++column)
      if (caller.CellText(column, c.row) != " " || caller.Bg(column, c.row) != 0) width = column;
    EXPECT_EQ(width, c.width) << c.name;
  }
}

struct BytesCase {
  const char* golden;
  bool ansiEnabled;
  bool timeOut;
};

TEST(ShowBusyNotice, CallerBytesFromTheFormFeedToTheEnd) {
  const BytesCase cases[] = {
      {"caller_normal_ansi", true, false},
      {"caller_normal_plain", false, false},
      {"caller_timeout_ansi", true, true},
      {"caller_timeout_plain", false, true},
  };
  for (const auto& c : cases) {
    const NoticeRun run = RunNotice(Sample(), c.ansiEnabled, 1, c.timeOut);
    // An ASSERT, because the next check reads the first byte.
    ASSERT_FALSE(run.sent.empty()) << c.golden;
    EXPECT_EQ(run.sent[0], '\x0C') << c.golden;
    EXPECT_TRUE(MatchesGoldenBytes(run.sent, c.golden)) << c.golden;
    EXPECT_EQ(run.end.exitCode, 0) << c.golden;
    // Stops the test on a short list, where size() - 2 would wrap round and index far outside the
    // vector.
    ASSERT_GE(run.functions.size(), 2u) << c.golden;
    EXPECT_EQ(run.functions[run.functions.size() - 2], 0x08) << c.golden << ": flush";
    EXPECT_EQ(run.functions.back(), 0x05) << c.golden << ": then deinit";
    // Comparing whole vectors also demands that this is the only pause of the run: 2000 ms after a
    // timeout, 1000 ms after a key.
    EXPECT_EQ(run.pauses, std::vector<unsigned>{c.timeOut ? 2000u : 1000u}) << c.golden;
  }
}

std::string Utf8(const std::string& cp437) { return Cp437TextToUtf8(cp437); }

// The padding must come before the conversion, because resize counts bytes. In code page 437 one
// byte is one column, while a half block takes three bytes in UTF-8.
std::string Padded(std::string cp437) {
  cp437.resize(80, ' ');
  return Utf8(cp437);
}

TEST(ShowBusyNotice, CallerSeesTheRowsOfTheNotice) {
  // The upper and lower half blocks of code page 437, which draw the shadows at the right of and
  // below each box.
  const std::string upper = "\xDF", lower = "\xDC";
  auto repeat = [](const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  // Rows 1 to 11 are each 78 columns wide. For the door, 8 + 10 + 1 + 1 columns of label, title,
  // blank and shadow leave 58 blanks; for the holder, 21 + 11 + 1 + 1 leave 44.
  const std::string rows[] = {
      " Quill BBS" + std::string(28, ' ') + "Nodeguard v1.00 - Quillfernery Software ",
      std::string(78, ' '),
      " Door:  Trade Wars " + upper + std::string(58, ' '),
      std::string(8, ' ') + repeat(lower, 12) + std::string(58, ' '),
      " Currently used by:  John Holder " + upper + std::string(44, ' '),
      std::string(21, ' ') + repeat(lower, 13) + std::string(44, ' '),
      " Status:  This door is currently in use on another line.  This door is only   ",
      "          capable of being run under one line at a time.  Please be patient   ",
      "          until the other user has finished what he or she is doing.          ",
      std::string(10, ' ') + repeat(lower, 67) + " ",
      repeat(upper, 78),
      "Press Any Key...",
  };
  // RowText carries no colours, so the same rows must come out with and without ANSI.
  for (const bool ansi : {true, false}) {
    const NoticeRun run = RunNotice(Sample(), ansi, 1);
    VtermScreen caller;
    caller.FeedCaller(run.sent);
    for (int row = 1; row <= 12; ++row)
      EXPECT_EQ(caller.RowText(row), Padded(rows[row - 1])) << "row " << row << " ansi " << ansi;
    // The prompt stands on row 12, and the line end sent by FinishSession moves the cursor down
    // one.
    EXPECT_EQ(caller.CursorRow(), 13) << "the normal end's line end";
  }
}

TEST(ShowBusyNotice, CallerColoursMatchTheLocalScreen) {
  // Column, row, foreground and background in PC numbers: {2, 3, 12, 4} is light red on red. Cells
  // on the edges of boxes and shadows are where a colour change one column early or late would
  // show.
  struct Cell {
    int column, row, fg, bg;
  } cells[] = {
      {2, 1, 15, 1},   {39, 1, 11, 1},  {54, 1, 3, 1},   {79, 1, 7, 0},   {1, 2, 4, 4},
      {78, 2, 4, 4},   {2, 3, 12, 4},   {8, 3, 14, 5},   {9, 3, 14, 5},   {20, 3, 4, 0},
      {21, 3, 4, 4},   {9, 4, 4, 0},    {20, 4, 4, 0},   {21, 4, 4, 4},   {22, 5, 14, 5},
      {34, 5, 4, 0},   {11, 7, 14, 5},  {77, 7, 4, 4},   {1, 8, 4, 4},    {77, 8, 4, 0},
      {78, 8, 4, 4},   {11, 10, 4, 0},  {77, 10, 4, 0},  {78, 10, 4, 4},  {1, 11, 4, 0},
      {1, 12, 15, 0},
  };
  const NoticeRun run = RunNotice(Sample(), true, 1);
  VtermScreen caller;
  caller.FeedCaller(run.sent);
  for (const auto& c : cells) {
    const std::string at = "column " + std::to_string(c.column) + " row " + std::to_string(c.row);
    // The high half of the attribute is the background and the low half the foreground: 0x4C is
    // background 4, foreground 12.
    const std::uint8_t local = run.atWait.At(c.column, c.row).attr;
    EXPECT_EQ(caller.Bg(c.column, c.row), c.bg) << at << " caller";
    EXPECT_EQ(local >> 4, c.bg) << at << " local";
    // A blank shows no foreground, so only its background is compared.
    if (caller.CellText(c.column, c.row) != " ") {
      EXPECT_EQ(caller.Fg(c.column, c.row), c.fg) << at << " caller";
      EXPECT_EQ(local & 0x0F, c.fg) << at << " local";
    }
  }
}

TEST(ShowBusyNotice, EveryCellOfTheCallersPictureMatchesTheLocalOne) {
  const NoticeTexts samples[] = {
      Sample(),
      {Letters(37), "1.00", "Trade Wars", "John Holder"},
      {Letters(50), "1.00", "Trade Wars", "John Holder"},
      {"Quill BBS", "1.00", Letters(69), "John Holder"},
      {"Quill BBS", "1.00", Letters(80), "John Holder"},
      {"Quill BBS", "1.00", "Trade Wars", ""},
  };
  for (const auto& texts : samples) {
    const NoticeRun run = RunNotice(texts, true, 1);
    VtermScreen caller;
    caller.FeedCaller(run.sent);
    const std::string name = texts.bbsLine.str() + "/" + texts.doorTitle.str();
    // More rows than the 12 of the normal notice, because long texts push it down: a 50-letter BBS
    // name makes a header of 1 + 50 + 40 = 91 columns, which wraps on an 80-column screen.
    for (int row = 1; row <= 15; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const auto& cell = run.atWait.At(column, row);
        const std::string at = name + " column " + std::to_string(column) + " row " +
                               std::to_string(row);
        // ASSERT ends the test at the first difference; one shifted row could otherwise report
        // many of the 1200 cells of a sample.
        ASSERT_EQ(caller.CellText(column, row), Cp437ToUtf8(cell.ch)) << at;
        ASSERT_EQ(caller.Bg(column, row), cell.attr >> 4) << at;
        if (cell.ch != ' ') {
          ASSERT_EQ(caller.Fg(column, row), cell.attr & 0x0F) << at;
        }
      }
    }
  }
}

TEST(ShowBusyNotice, EveryColourStepIsSentEvenWhenItRepeats) {
  const NoticeRun run = RunNotice(Sample(), true, 1);
  std::size_t onRed = 0;
  // Only the plain sequence for a red background counts. Red sent inside a combined sequence such
  // as 1;41 would not be found, and the count would come out too low.
  for (std::size_t at = run.sent.find("\x1B[41m"); at != std::string::npos;
       at = run.sent.find("\x1B[41m", at + 1))
    ++onRed;
  // Background red is asked for 14 times in the notice, most of them already in force.
  EXPECT_EQ(onRed, 14u);
}

TEST(ShowBusyNotice, WithoutAnsiTheLocalColoursStayWhiteOnBlack) {
  const NoticeRun run = RunNotice(Sample(), false, 1);
  // Covers just the rows of the notice and its prompt, where 0x0F is white on black.
  for (int row = 1; row <= 12; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(run.atWait.At(column, row).attr, 0x0F) << "column " << column << " row " << row;
  // No escape byte at all may go out, which rules out cursor movement as well as colour.
  EXPECT_EQ(run.sent.find('\x1B'), std::string::npos);
}

// The longer text is the case to watch: with unsigned sizes 5 - 6 wraps to a huge count, so a
// plain subtraction would send blanks almost without end.
TEST(PadBlanks, SendsOneBlankPerMissingColumnAndNothingForALongerText) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    std::string wantSent;
  } cases[] = {
      {"three short", "ab", 5, "   "},
      {"exactly the width", "abcde", 5, ""},
      {"longer than the width", "abcdef", 5, ""},
      {"empty text", "", 2, "  "},
  };
  for (const auto& c : cases) {
    NoticeRig rig;
    FossilPort port(rig.fossil, rig.console, 0);
    DualOutput output(rig.console, port, false);
    PadBlanks(output, c.text, c.width);
    EXPECT_EQ(rig.fossil.Transmitted(), c.wantSent) << c.name;
    // Only status calls (03h) are counted, so other calls the port makes do not matter. "ab" at
    // width 5 needs three blanks and therefore three of them.
    const auto functions = rig.fossil.Functions();
    EXPECT_EQ(std::count(functions.begin(), functions.end(), 0x03),
              static_cast<long>(c.wantSent.size()))
        << c.name << ": one SendText, so one carrier test, per blank";
  }
}

// Rows name their fields, which must then follow the order declared here. A field left out is
// empty: no carrier list means the carrier stays, no calls or pauses means none are expected.
struct FinishCase {
  const char* name;
  std::int16_t comPort;
  std::vector<bool> carrierByStatusCall{};
  std::vector<int> wantCalls{};  // the driver calls after the wait
  std::string wantSent;          // the bytes after the wait
  std::vector<unsigned> wantPauses{};
  std::string wantRow1;
  int wantCursorRow;
};

TEST(FinishSession, EndsTheRunAfterTheKey) {
  // The open line expects a single carrier test (03h) for the whole two-byte line end, then one
  // transmit call (01h) per byte.
  const FinishCase cases[] = {
      {.name = "local operation only writes the line end and pauses", .comPort = -1,
       .wantSent = "", .wantPauses = {1000}, .wantRow1 = "Press Any Key...", .wantCursorRow = 2},
      {.name = "line open: the line end, the pause, flush and release", .comPort = 1,
       .wantCalls = {0x03, 0x01, 0x01, 0x08, 0x05}, .wantSent = "\n\r", .wantPauses = {1000},
       .wantRow1 = "Press Any Key...", .wantCursorRow = 2},
      // The wait's pass makes status calls 1 (carrier) and 2 (input); the caller
      // hangs up after the key, before the finish's own carrier test.
      {.name = "carrier lost after the caller's key: released at once, no flush", .comPort = 1,
       .carrierByStatusCall = {true, true, false}, .wantCalls = {0x03, 0x05}, .wantSent = "",
       .wantRow1 = "Press Any Key...[[[ CARRIER DROPPED ]]] Returning to system....",
       .wantCursorRow = 3},
  };
  for (const auto& c : cases) {
    NoticeRig rig;
    // Set before the port exists, so that the first entry belongs to the very first status call of
    // the program.
    rig.fossil.carrierByStatusCall = c.carrierByStatusCall;
    FossilPort port(rig.fossil, rig.console, c.comPort);
    DualOutput output(rig.console, port, true);
    KeyWait keyWait(rig.console, rig.clock, rig.idle, port, output);
    rig.console.ConsoleWrite("Press Any Key...");
    if (port.LineOpen())
      rig.fossil.input.push_back('y');
    else
      rig.keyboard.Press('y');
    keyWait.WaitForKey();
    // Both counts are taken between the wait and the finish, so that everything the port and the
    // wait did before can be cut off in the checks below.
    const std::size_t callsOfTheWait = rig.fossil.calls.size();
    const std::size_t bytesOfTheWait = rig.fossil.Transmitted().size();
    // A lost carrier must also end with exit code 0, so RunToEnd covers all three rows alike.
    const ProgramEnd end = RunToEnd([&] { FinishSession(output, rig.console, port); });
    EXPECT_EQ(end.exitCode, 0) << c.name;
    const auto functions = rig.fossil.Functions();
    EXPECT_EQ(std::vector<int>(functions.begin() + static_cast<long>(callsOfTheWait),
                               functions.end()),
              c.wantCalls)
        << c.name;
    EXPECT_EQ(rig.fossil.Transmitted().substr(bytesOfTheWait), c.wantSent) << c.name;
    EXPECT_EQ(rig.clock.pauses, c.wantPauses) << c.name;
    EXPECT_EQ(ScreenRow(rig.screen, 1), c.wantRow1) << c.name;
    EXPECT_EQ(rig.screen.CursorRow(), c.wantCursorRow) << c.name;
  }
}

}  // namespace
}  // namespace nodeguard
