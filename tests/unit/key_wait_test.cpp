#include "notice/key_wait.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "notice/busy_notice.h"
#include "tests/support/golden_screen.h"
#include "tests/support/notice_rig.h"

namespace nodeguard {
namespace {

using testing::NoticeRig;
using testing::RunToEnd;
using testing::ScreenRow;
using testing::SpellBytes;

// A wait on a console, with the driver and the dual output around it.
struct WaitRig : NoticeRig {
  explicit WaitRig(std::int16_t comPort) : port(fossil, console, comPort) {}
  FossilPort port;
  DualOutput output{console, port, true};
  KeyWait keyWait{console, clock, idle, port, output};
  // The passes made: every pass reads the clock once, after the read of the start.
  int Passes() const { return clock.reads - 1; }
};

long At(int hour, int minute, int second, int hundredths = 0) {
  return ((hour * 60L + minute) * 60 + second) * 1000 + hundredths * 10L;
}

TEST(ElapsedMinutes, CountsWholeMinutesFromMinuteAndSecond) {
  struct Case {
    const char* name;
    TimeOfDay start, now;
    int want;
  } cases[] = {
      {"10:05:30.40 to 10:07:29", {10, 5, 30, 40}, {10, 7, 29, 99}, 1},
      {"10:05:30.40 to 10:07:30.00", {10, 5, 30, 40}, {10, 7, 30, 0}, 2},
      {"10:59:45 to 11:01:44", {10, 59, 45, 0}, {11, 1, 44, 0}, 1},
      {"10:59:45 to 11:01:45", {10, 59, 45, 0}, {11, 1, 45, 0}, 2},
      {"23:59:10 to 00:01:09", {23, 59, 10, 0}, {0, 1, 9, 0}, 1},
      {"23:59:10 to 00:01:10", {23, 59, 10, 0}, {0, 1, 10, 0}, 2},
      {"the same second", {8, 0, 0, 0}, {8, 0, 0, 0}, 0},
      {"59 seconds in", {8, 0, 30, 0}, {8, 1, 29, 0}, 0},
      {"a clock set back", {8, 10, 0, 0}, {8, 9, 0, 0}, 59},
  };
  for (const auto& c : cases) EXPECT_EQ(ElapsedMinutes(c.start, c.now), c.want) << c.name;
}

TEST(MsUntilTimeoutDue, IsTheTimeLeftToTheTimeoutsReadingAndNeverLater) {
  struct Case {
    const char* name;
    TimeOfDay start, now;
    std::uint32_t want;
  } cases[] = {
      {"at the start, 10:05:30.40", {10, 5, 30, 40}, {10, 5, 30, 40}, 119'600},
      {"the hundredths count: 10:07:29.50", {10, 5, 30, 40}, {10, 7, 29, 50}, 500},
      {"the last hundredth before it", {10, 5, 30, 0}, {10, 7, 29, 99}, 10},
      {"at its reading", {10, 5, 30, 0}, {10, 7, 30, 0}, 0},
      {"across the hour", {10, 59, 45, 0}, {11, 1, 44, 25}, 750},
      {"across midnight", {23, 59, 10, 0}, {0, 0, 0, 0}, 70'000},
      {"a clock set back waits for the figure to come round", {8, 10, 0, 0}, {8, 9, 0, 0},
       180'000},
  };
  for (const auto& c : cases) EXPECT_EQ(MsUntilTimeoutDue(c.start, c.now), c.want) << c.name;
}

TEST(WaitForKey, TheIdleWaitNeverSleepsPastTheTimeout) {
  // Every pass lets the host sleep at most until the timeout's reading is due.
  WaitRig rig(-1);
  rig.clock.nowMs = At(10, 5, 30, 40);
  rig.clock.onRead = [&](int read) { rig.clock.nowMs = At(10, 5, 30, 40) + (read - 1) * 7'010L; };
  RunToEnd([&] { rig.keyWait.WaitForKey(); });
  ASSERT_FALSE(rig.idle.waits.empty());
  for (std::size_t pass = 0; pass < rig.idle.waits.size(); ++pass) {
    const long readAt = At(10, 5, 30, 40) + static_cast<long>(pass + 1) * 7'010L;
    EXPECT_LE(readAt + static_cast<long>(rig.idle.waits[pass]), At(10, 7, 30, 0))
        << "pass " << pass + 1 << " sleeps past the timeout";
  }
}

struct TimingCase {
  const char* name;
  long start;
  long stepMs;  // how far the clock moves between two reads
  long wantTimeoutAt;
  // A clock set forward during the wait: every reading after this one is jumpMs later.
  int jumpAfterRead = 0;
  long jumpMs = 0;
  // A key arrives for the pass whose clock reading is the timeout's: from the
  // caller when the line is open, else at the local keyboard.
  std::int16_t comPort = -1;
  bool keyInTheTimeoutPass = false;
};

TEST(WaitForKey, TimesOutOnThePassTwoClockMinutesAfterTheStart) {
  const TimingCase cases[] = {
      {"10:05:30.40, 119.6 s later", At(10, 5, 30, 40), 10, At(10, 7, 30, 0)},
      {"10:59:45 across the hour", At(10, 59, 45), 250, At(11, 1, 45)},
      {"23:59:10 across midnight", At(23, 59, 10), 1000, At(24, 1, 10)},
      // Minute 1 (10:01:01) is followed by minute 3 (10:03:02): the figure passes 2
      // by, and comes round to it when the minute does, an hour on.
      {.name = "a clock set forward from minute 1 to minute 3 times out an hour on",
       .start = At(10, 0, 0), .stepMs = 1000, .wantTimeoutAt = At(11, 2, 0),
       .jumpAfterRead = 62, .jumpMs = 2 * 60 * 1000},
      // The timeout is tested before the key in a pass.
      {.name = "a local key read in the timeout's pass does not end the wait",
       .start = At(10, 5, 30, 40), .stepMs = 10, .wantTimeoutAt = At(10, 7, 30, 0),
       .keyInTheTimeoutPass = true},
      {.name = "a caller's key read in the timeout's pass does not end the wait",
       .start = At(10, 59, 45), .stepMs = 250, .wantTimeoutAt = At(11, 1, 45), .comPort = 1,
       .keyInTheTimeoutPass = true},
  };
  for (const auto& c : cases) {
    WaitRig rig(c.comPort);
    const auto reading = [&](int read) {
      const bool jumped = c.jumpAfterRead > 0 && read > c.jumpAfterRead;
      return c.start + (read - 1) * c.stepMs + (jumped ? c.jumpMs : 0);
    };
    rig.clock.nowMs = c.start;
    rig.clock.onRead = [&](int read) {
      rig.clock.nowMs = reading(read);
      // Read r ends pass r - 1; the key for pass r, which ends with read r + 1, comes now.
      if (!c.keyInTheTimeoutPass || reading(read + 1) != c.wantTimeoutAt) return;
      if (rig.port.LineOpen())
        rig.fossil.input.push_back('k');
      else
        rig.keyboard.Press('k');
    };
    const ProgramEnd end = RunToEnd([&] { rig.keyWait.WaitForKey(); });
    EXPECT_EQ(end.exitCode, 0) << c.name;
    EXPECT_EQ(rig.clock.pauses, std::vector<unsigned>{2000}) << c.name;
    // The clock moved only by the reads and then by the timeout's 2000 ms pause.
    EXPECT_EQ(rig.clock.nowMs - 2000, c.wantTimeoutAt) << c.name;
    EXPECT_EQ(reading(rig.clock.reads), c.wantTimeoutAt) << c.name;
    EXPECT_TRUE(rig.keyboard.keys.empty()) << c.name << ": the key was read";
    EXPECT_TRUE(rig.fossil.input.empty()) << c.name << ": the key was read";
  }
}

struct KeyCase {
  const char* name;
  std::int16_t comPort;
  std::multimap<int, std::uint8_t> callerByPass;  // caller bytes arriving in a pass
  std::multimap<int, std::uint8_t> localByPass;   // local key codes pressed before a pass
  int wantPasses;
};

TEST(WaitForKey, EndsOnAnyKeyButZeroAndDash) {
  const KeyCase cases[] = {
      {"CR from the caller", 1, {{1, 0x0D}}, {}, 1},
      {"ESC from the caller", 1, {{1, 0x1B}}, {}, 1},
      {"CR at the local keyboard", -1, {}, {{1, 0x0D}}, 1},
      {"ESC at the local keyboard", 1, {}, {{1, 0x1B}}, 1},
      {"a dash from the caller goes on", 1, {{1, '-'}, {3, 'X'}}, {}, 3},
      {"a 0 from the caller goes on", 1, {{1, 0}, {2, 'X'}}, {}, 2},
      {"a dash at the local keyboard goes on", -1, {}, {{1, '-'}, {3, 'q'}}, 3},
      {"an extended local key is read whole and goes on", 1, {}, {{1, 0}, {1, 0x3B}, {2, 'q'}}, 2},
      {"a local dash replaces the caller's key of the same pass", 1, {{1, 'X'}, {2, 'Y'}},
       {{1, '-'}}, 2},
      {"a local key replaces a caller's dash", 1, {{1, '-'}}, {{1, 'q'}}, 1},
  };
  for (const auto& c : cases) {
    WaitRig rig(c.comPort);
    // Pass p makes status calls 2p-1 (carrier) and 2p (input waiting).
    for (const auto& [pass, byte] : c.callerByPass) rig.fossil.arrivals.emplace(2 * pass - 1, byte);
    rig.clock.onRead = [&](int read) {
      // Read r is the start (r = 1) or the end of pass r - 1: keys for pass r come now.
      const auto [first, last] = c.localByPass.equal_range(read);
      for (auto it = first; it != last; ++it) rig.keyboard.Press(it->second);
      rig.clock.nowMs += 100;
    };
    rig.keyWait.WaitForKey();
    EXPECT_EQ(rig.Passes(), c.wantPasses) << c.name;
    EXPECT_TRUE(rig.keyboard.keys.empty()) << c.name;
    EXPECT_TRUE(rig.fossil.input.empty()) << c.name;
    EXPECT_TRUE(rig.fossil.Transmitted().empty()) << c.name << ": the wait sends nothing";
  }
}

struct BreakCase {
  const char* name;
  std::int16_t comPort;
  bool callerKeyInTheSamePass;
  std::vector<int> wantCallsOfThePass;  // the driver calls of the pass that takes the break
};

TEST(WaitForKey, CtrlBreakEndsTheProgramAtTheNextPassWithNoDriverCallAfterIt) {
  const BreakCase cases[] = {
      {"no line", -1, false, {}},
      {"line open", 1, false, {0x03, 0x03}},
      {"line open, a caller's key read in the same pass", 1, true, {0x03, 0x03, 0x02}},
  };
  for (const auto& c : cases) {
    WaitRig rig(c.comPort);
    rig.console.ConsoleWrite("Press Any Key...");
    std::size_t callsBeforeTheBreak = 0;
    rig.clock.onRead = [&](int read) {
      rig.clock.nowMs += 100;
      if (read != 3) return;
      // Ctrl-Break between the second pass and the third, in a quiet wait.
      rig.keyboard.breakPending = true;
      if (c.callerKeyInTheSamePass) rig.fossil.input.push_back('x');
      callsBeforeTheBreak = rig.fossil.calls.size();
    };
    const ProgramEnd end = RunToEnd([&] { rig.keyWait.WaitForKey(); });
    EXPECT_EQ(end.exitCode, 255) << c.name;
    EXPECT_EQ(end.report, "") << c.name;
    EXPECT_EQ(rig.Passes(), 2) << c.name << ": the third pass ends at its key read";
    const auto functions = rig.fossil.Functions();
    EXPECT_EQ(std::vector<int>(functions.begin() + static_cast<long>(callsBeforeTheBreak),
                               functions.end()),
              c.wantCallsOfThePass)
        << c.name;
    EXPECT_EQ(rig.fossil.Transmitted(), "") << c.name;
    EXPECT_EQ(ScreenRow(rig.screen, 1), "Press Any Key...^C") << c.name;
    EXPECT_EQ(rig.screen.CursorColumn(), 1) << c.name << ": CR LF after ^C";
    EXPECT_EQ(rig.screen.CursorRow(), 2) << c.name;
  }
}

TEST(WaitForKey, APassTestsTheCarrierThenTheInputThenTakesTheCharacter) {
  WaitRig rig(1);
  rig.fossil.input = {'k'};
  rig.keyWait.WaitForKey();
  EXPECT_EQ(rig.fossil.Functions(), (std::vector<int>{0x03, 0x03, 0x02}));
  EXPECT_EQ(rig.Passes(), 1);
}

TEST(WaitForKey, WithNoLineReadsOnlyTheLocalKeyboard) {
  WaitRig rig(-1);
  rig.fossil.input = {'k'};
  rig.clock.onRead = [&](int read) {
    if (read == 4) rig.keyboard.Press('z');
  };
  rig.keyWait.WaitForKey();
  EXPECT_TRUE(rig.fossil.calls.empty());
  EXPECT_EQ(rig.Passes(), 4);
}

TEST(WaitForKey, EndsThroughCarrierLostWhenTheCallerHangsUp) {
  WaitRig rig(1);
  rig.fossil.carrierByStatusCall = {true, true, false};
  const ProgramEnd end = RunToEnd([&] { rig.keyWait.WaitForKey(); });
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(rig.fossil.Functions(), (std::vector<int>{0x03, 0x03, 0x03, 0x05}));
  EXPECT_EQ(rig.Passes(), 1);
  EXPECT_EQ(ScreenRow(rig.screen, 1), "[[[ CARRIER DROPPED ]]] Returning to system....");
}

const NoticeTexts kTexts{"Quill BBS", "1.00", "Trade Wars", "John Holder"};

TEST(WaitAfterTheNotice, ACallersCharacterSentDuringTheNoticeEndsTheFirstPass) {
  WaitRig rig(1);
  rig.fossil.arrivals.emplace(5, 'z');  // while row 1 is painted
  ShowBusyNotice(rig.output, rig.keyWait, kTexts);
  EXPECT_EQ(rig.Passes(), 1);
  EXPECT_TRUE(rig.fossil.input.empty());
}

TEST(WaitAfterTheNotice, ALocalKeyPressedDuringTheNoticeIsDroppedByTheNextSendText) {
  WaitRig rig(1);
  rig.keyboard.Press('q');
  rig.clock.onRead = [&](int read) {
    if (read == 3) rig.fossil.input.push_back('z');
  };
  ShowBusyNotice(rig.output, rig.keyWait, kTexts);
  EXPECT_EQ(rig.Passes(), 3) << "the local key did not end the wait";
  EXPECT_EQ(rig.keyboard.reads, 1);
}

TEST(WaitAfterTheNotice, MoreLocalKeysThanSendTextCallsEndTheWaitAtOnce) {
  WaitRig rig(-1);
  for (int i = 0; i < 2000; ++i) rig.keyboard.Press('k');
  ShowBusyNotice(rig.output, rig.keyWait, kTexts);
  EXPECT_EQ(rig.Passes(), 1);
  // One key per SendText of the notice (for "Quill BBS", 9 characters, "Trade Wars",
  // 10, and "John Holder", 11), and one for the wait.
  const int sendTexts = (2 + (37 - 9) + 2)          // row 1: blank, BBS, padding, product, maker
                        + 78                        // row 2: the red bar, blank by blank
                        + (5 + (68 - 10))           // row 3: label, box, corner, padding
                        + (1 + (10 + 2) + (68 - 10))  // row 4: indent, shadow run, padding
                        + (5 + (55 - 11))           // row 5
                        + (1 + (11 + 2) + (55 - 11))  // row 6
                        + 3 + 4 + 4 + 3             // rows 7-10: the status box
                        + 1;                        // row 12: the prompt
  EXPECT_EQ(rig.keyboard.reads, sendTexts + 1);
  EXPECT_EQ(rig.keyboard.keys.size(), 2000u - static_cast<std::size_t>(rig.keyboard.reads));
}

// The timeout's bytes to the caller, piece by piece.
const std::string kTwoLineEnds = "\n\r\n\r";
const std::string kBells = "\x07\x07\x07";
const std::string kTimeoutLines = "\xFE Keyboard 2 Minute Inactivity Timeout!\n\r\n\r";
const std::string kReturning = "\xFE Returning to System...";
const char* const kCarrierDropped = "[[[ CARRIER DROPPED ]]] Returning to system....";

struct TimeoutCase {
  const char* name;
  std::int16_t comPort;
  std::optional<std::size_t> carrierLostAfterBytes{};
  std::string wantSent;
  std::vector<int> wantLastCalls{};
  std::vector<unsigned> wantPauses{};
  std::vector<std::string> wantRows;  // the local rows 1, 2, ...
};

TEST(InactivityTimeout, TellsBothSidesAndReleasesAnOpenLine) {
  const TimeoutCase cases[] = {
      {.name = "line open", .comPort = 1,
       .wantSent = kTwoLineEnds + kBells + kTimeoutLines + kReturning,
       .wantLastCalls = {0x01, 0x01, 0x08, 0x05}, .wantPauses = {2000},
       .wantRows = {"Press Any Key...", "", "\xFE Keyboard 2 Minute Inactivity Timeout!", "",
                    "\xFE Returning to System..."}},
      {.name = "local operation", .comPort = -1, .wantSent = "", .wantPauses = {2000},
       .wantRows = {"Press Any Key...", "", "\xFE Keyboard 2 Minute Inactivity Timeout!", "",
                    "\xFE Returning to System..."}},
      // A carrier lost inside the sequence ends it through the carrier-lost path:
      // released at once, no pause, no flush.
      {.name = "carrier lost before the bells", .comPort = 1,
       .carrierLostAfterBytes = kTwoLineEnds.size(), .wantSent = kTwoLineEnds,
       .wantLastCalls = {0x01, 0x01, 0x03, 0x05},
       .wantRows = {"Press Any Key...", "", kCarrierDropped, ""}},
      {.name = "carrier lost before the message", .comPort = 1,
       .carrierLostAfterBytes = kTwoLineEnds.size() + kBells.size(),
       .wantSent = kTwoLineEnds + kBells, .wantLastCalls = {0x03, 0x01, 0x03, 0x05},
       .wantRows = {"Press Any Key...", "", kCarrierDropped, ""}},
      {.name = "carrier lost before the last text", .comPort = 1,
       .carrierLostAfterBytes = kTwoLineEnds.size() + kBells.size() + kTimeoutLines.size(),
       .wantSent = kTwoLineEnds + kBells + kTimeoutLines,
       .wantLastCalls = {0x01, 0x01, 0x03, 0x05},
       .wantRows = {"Press Any Key...", "", "\xFE Keyboard 2 Minute Inactivity Timeout!", "",
                    kCarrierDropped, ""}},
  };
  for (const auto& c : cases) {
    WaitRig rig(c.comPort);
    rig.fossil.carrierLostAfterBytes = c.carrierLostAfterBytes;
    rig.console.ConsoleWrite("Press Any Key...");
    const ProgramEnd end = RunToEnd([&] { rig.keyWait.InactivityTimeout(); });
    EXPECT_EQ(end.exitCode, 0) << c.name;
    EXPECT_EQ(end.report, "") << c.name;
    EXPECT_EQ(SpellBytes(rig.fossil.Transmitted()), SpellBytes(c.wantSent)) << c.name;
    const auto functions = rig.fossil.Functions();
    const std::vector<int> last(functions.end() - std::min<std::size_t>(functions.size(), 4),
                                functions.end());
    EXPECT_EQ(last, c.wantLastCalls) << c.name;
    EXPECT_EQ(rig.clock.pauses, c.wantPauses) << c.name;
    for (std::size_t row = 0; row < c.wantRows.size(); ++row)
      EXPECT_EQ(ScreenRow(rig.screen, static_cast<int>(row) + 1), c.wantRows[row])
          << c.name << " row " << row + 1;
  }
}

}  // namespace
}  // namespace nodeguard
