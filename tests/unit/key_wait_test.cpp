#include "notice/key_wait.h"

#include <map>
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
  KeyWait keyWait{console, clock, port, output};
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

struct TimingCase {
  const char* name;
  long start;
  long stepMs;  // how far the clock moves between two reads
  long wantTimeoutAt;
};

TEST(WaitForKey, TimesOutOnThePassTwoClockMinutesAfterTheStart) {
  const TimingCase cases[] = {
      {"10:05:30.40, 119.6 s later", At(10, 5, 30, 40), 10, At(10, 7, 30, 0)},
      {"10:59:45 across the hour", At(10, 59, 45), 250, At(11, 1, 45)},
      {"23:59:10 across midnight", At(23, 59, 10), 1000, At(24, 1, 10)},
  };
  for (const auto& c : cases) {
    WaitRig rig(-1);
    rig.clock.nowMs = c.start;
    rig.clock.onRead = [&](int read) { rig.clock.nowMs = c.start + (read - 1) * c.stepMs; };
    const ProgramEnd end = RunToEnd([&] { rig.keyWait.WaitForKey(); });
    EXPECT_EQ(end.exitCode, 0) << c.name;
    ASSERT_EQ(rig.clock.pauses, std::vector<unsigned>{2000}) << c.name;
    // The clock moved only by the reads and then by the timeout's 2000 ms pause.
    EXPECT_EQ(rig.clock.nowMs - 2000, c.wantTimeoutAt) << c.name;
    EXPECT_EQ(c.start + rig.Passes() * c.stepMs, c.wantTimeoutAt) << c.name;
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
  // One key per SendText of the notice, and one for the wait.
  EXPECT_GT(rig.keyboard.reads, 200);
  EXPECT_EQ(rig.keyboard.keys.size(), 2000u - static_cast<std::size_t>(rig.keyboard.reads));
}

struct TimeoutCase {
  const char* name;
  std::int16_t comPort;
  std::string wantSent;
  std::vector<int> wantLastCalls;
};

TEST(InactivityTimeout, TellsBothSidesAndReleasesAnOpenLine) {
  const TimeoutCase cases[] = {
      {"line open", 1,
       "\n\r\n\r\x07\x07\x07\xFE Keyboard 2 Minute Inactivity Timeout!\n\r\n\r"
       "\xFE Returning to System...",
       {0x01, 0x01, 0x08, 0x05}},
      {"local operation", -1, "", {}},
  };
  for (const auto& c : cases) {
    WaitRig rig(c.comPort);
    rig.console.ConsoleWrite("Press Any Key...");
    const ProgramEnd end = RunToEnd([&] { rig.keyWait.InactivityTimeout(); });
    EXPECT_EQ(end.exitCode, 0) << c.name;
    EXPECT_EQ(end.report, "") << c.name;
    EXPECT_EQ(SpellBytes(rig.fossil.Transmitted()), SpellBytes(c.wantSent)) << c.name;
    const auto functions = rig.fossil.Functions();
    const std::vector<int> last(functions.end() - std::min<std::size_t>(functions.size(), 4),
                                functions.end());
    EXPECT_EQ(last, c.wantLastCalls) << c.name;
    EXPECT_EQ(rig.clock.pauses, std::vector<unsigned>{2000}) << c.name;
    EXPECT_EQ(ScreenRow(rig.screen, 1), "Press Any Key...") << c.name;
    EXPECT_EQ(ScreenRow(rig.screen, 3), "\xFE Keyboard 2 Minute Inactivity Timeout!") << c.name;
    EXPECT_EQ(ScreenRow(rig.screen, 5), "\xFE Returning to System...") << c.name;
  }
}

}  // namespace
}  // namespace nodeguard
