/*
 * Checks, register by register, what FossilPort passes to its FossilInterrupt and what it makes of
 * the answer. The wrapper tests put AnsweringFossil behind the port and compare raw register
 * records, while the later tests use the rig's own driver and compare the order of function
 * numbers, the transmitted text and the screen rows. A port keeps its registers from one call to
 * the next, and the first test depends on that. Each test, or each table row, builds a new rig and
 * port, so recorded calls never carry over between cases.
 */
#include "notice/fossil_port.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "notice/dual_output.h"
#include "tests/support/notice_rig.h"

namespace nodeguard {
namespace {

using testing::NoticeRig;
using testing::RunToEnd;
using testing::ScreenRow;

// A driver that answers every call with one fixed record, so that a test sees
// which registers the next call sets and which it leaves as the driver gave them.
class AnsweringFossil : public FossilInterrupt {
 public:
  void Int14(FossilRegs& regs) override {
    // The record must be taken before the answer overwrites regs, otherwise it would hold the
    // driver's output instead of what the port sent.
    calls.push_back(regs);
    regs = answer;
  }
  // No byte value occurs twice, so a register that is cleared, swapped or half overwritten by
  // mistake shows up in the comparison.
  FossilRegs answer{0xA1A2, 0xB1B2, 0xC1C2, 0xD1D2, 0xE1E2, 0xF1F2, 0x9192, 0x8182, 0x7172, 0x6162};
  std::vector<FossilRegs> calls;
};

// Turns a record into text so that a failed comparison prints the registers by name. Ten
// four-digit values take 78 characters plus the terminator, well within the buffer.
std::string Spell(const FossilRegs& r) {
  char text[160];
  std::snprintf(text, sizeof text,
                "AX=%04X BX=%04X CX=%04X DX=%04X BP=%04X SI=%04X DI=%04X DS=%04X ES=%04X F=%04X",
                r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es, r.flags);
  return text;
}

struct WrapperCase {
  const char* name;
  std::function<void(FossilPort&)> call;
  std::function<void(FossilRegs&)> set;  // the registers the call sets, applied to the answer
};

// Expected values are built from the answer record: with AX left at A1A2, a wrapper that sets only
// AH to 03h must send 03A2. Set rate replaces AL as well, with the code shifted left five bits
// plus 3: code 5 gives A0h + 3 = A3h, and code 8 gives 100h, which loses its top bit and leaves
// 03h.
TEST(FossilWrappers, SetExactlyTheRegistersOfTheirRow) {
  const WrapperCase cases[] = {
      {"init 04h", [](FossilPort& p) { p.FossilInit(); },
       [](FossilRegs& r) { r.ax = 0x04A2; r.bx = 0x4F50; r.cx = 0; r.es = 0; }},
      {"set rate 00h code 5", [](FossilPort& p) { p.FossilSetRate(5); },
       [](FossilRegs& r) { r.ax = 0x00A3; }},
      {"set rate 00h code 8 kept to 8 bits", [](FossilPort& p) { p.FossilSetRate(8); },
       [](FossilRegs& r) { r.ax = 0x0003; }},
      {"transmit 01h", [](FossilPort& p) { p.FossilPutChar(0xDC); },
       [](FossilRegs& r) { r.ax = 0x01DC; }},
      {"receive 02h", [](FossilPort& p) { std::uint8_t ch = 0; p.FossilGetChar(ch); },
       [](FossilRegs& r) { r.ax = 0x02A2; }},
      {"input ready 03h", [](FossilPort& p) { p.FossilInputReady(); },
       [](FossilRegs& r) { r.ax = 0x03A2; }},
      {"carrier 03h", [](FossilPort& p) { p.FossilCarrier(); },
       [](FossilRegs& r) { r.ax = 0x03A2; }},
      {"deinit 05h", [](FossilPort& p) { p.FossilDeinit(); },
       [](FossilRegs& r) { r.ax = 0x05A2; }},
      {"flush output 08h", [](FossilPort& p) { p.FossilFlushOutput(); },
       [](FossilRegs& r) { r.ax = 0x08A2; }},
      {"purge output 09h", [](FossilPort& p) { p.FossilPurgeOutput(); },
       [](FossilRegs& r) { r.ax = 0x09A2; }},
      {"purge input 0Ah", [](FossilPort& p) { p.FossilPurgeInput(); },
       [](FossilRegs& r) { r.ax = 0x0AA2; }},
  };
  for (const auto& c : cases) {
    NoticeRig rig;
    AnsweringFossil fossil;
    // Port 0x0102: only its low byte is the port number.
    FossilPort port(fossil, rig.console, 0x0102);
    port.FossilDeinit();  // leaves the answer record in the shared registers
    c.call(port);
    // Stops the test unless both calls were recorded, because calls[1] is read below.
    ASSERT_EQ(fossil.calls.size(), 2u) << c.name;
    FossilRegs want = fossil.answer;
    // DX is expected in all rows, so it is set here and not in the table: port 0x0102 keeps only
    // 02h, and DH must be zero instead of the D1h left by the answer.
    want.dx = 0x0002;
    c.set(want);
    EXPECT_EQ(Spell(fossil.calls[1]), Spell(want)) << c.name;
  }
}

TEST(FossilWrappers, PortNumberIsTheLowByteZeroExtended) {
  NoticeRig rig;
  AnsweringFossil fossil;
  FossilPort port(fossil, rig.console, -2);
  port.FossilPurgeInput();
  // As a 16-bit value -2 is FFFEh; the high byte must come out as zero, not as a sign extension.
  EXPECT_EQ(fossil.calls.at(0).dx, 0x00FE);
}

struct ResultCase {
  const char* name;
  std::uint16_t answerAx;
  std::function<long(FossilPort&)> call;
  long want;
};

// The status rows come in pairs, one with just the tested bit set and one with its exact
// complement, such as 0100h and FEFFh. A wrapper that tests a wrong or additional bit therefore
// fails at least one of them.
TEST(FossilWrappers, ReadOnlyTheResultOfTheirRow) {
  const ResultCase cases[] = {
      {"init gives AX", 0x1954, [](FossilPort& p) { return long{p.FossilInit()}; }, 0x1954},
      {"input ready on AH bit 0", 0x0100, [](FossilPort& p) { return long{p.FossilInputReady()}; }, 1},
      {"no input with every other bit set", 0xFEFF,
       [](FossilPort& p) { return long{p.FossilInputReady()}; }, 0},
      {"carrier on AL bit 7", 0x0080, [](FossilPort& p) { return long{p.FossilCarrier()}; }, 1},
      {"no carrier with every other bit set", 0xFF7F,
       [](FossilPort& p) { return long{p.FossilCarrier()}; }, 0},
      {"received byte from AL", 0xFF41,
       [](FossilPort& p) { std::uint8_t ch = 0; p.FossilGetChar(ch); return long{ch}; }, 0x41},
  };
  for (const auto& c : cases) {
    NoticeRig rig;
    AnsweringFossil fossil;
    fossil.answer.ax = c.answerAx;
    FossilPort port(fossil, rig.console, 0);
    EXPECT_EQ(c.call(port), c.want) << c.name;
  }
}

TEST(FossilPutString, SendsOneTransmitPerByteFirstByteFirst) {
  NoticeRig rig;
  FossilPort port(rig.fossil, rig.console, 1);
  port.FossilPutString("");
  EXPECT_TRUE(rig.fossil.calls.empty());
  port.FossilPutString("AB");
  EXPECT_EQ(rig.fossil.Functions(), (std::vector<int>{1, 1}));
  EXPECT_EQ(rig.fossil.Transmitted(), "AB");
}

struct RateCase {
  const char* name;
  std::uint16_t lineRate;
  int rateByte;  // -1: no set-rate call
};

// The rate byte has the form used by the set-rate wrapper: 2400 gives code 5, so 5 * 32 + 3 = A3h.
// A speed outside the six supported ones, zero included, skips function 00h but still initialises
// and then purges input before output.
TEST(OpenCallerLine, InitialisesSetsTheRateAndPurgesInOrder) {
  const RateCase cases[] = {
      {"300", 300, 0x43},     {"1200", 1200, 0x83},   {"2400", 2400, 0xA3},
      {"4800", 4800, 0xC3},   {"9600", 9600, 0xE3},   {"19200", 19200, 0x03},
      {"no speed", 0, -1},    {"14400", 14400, -1},   {"38400", 38400, -1},
  };
  for (const auto& c : cases) {
    NoticeRig rig;
    FossilPort port(rig.fossil, rig.console, 1);
    port.OpenCallerLine(c.lineRate);
    const auto& calls = rig.fossil.calls;
    if (c.rateByte < 0) {
      EXPECT_EQ(rig.fossil.Functions(), (std::vector<int>{0x04, 0x0A, 0x09})) << c.name;
    } else {
      // The count has to be right before calls[1] is read as the set-rate call.
      ASSERT_EQ(rig.fossil.Functions(), (std::vector<int>{0x04, 0x00, 0x0A, 0x09})) << c.name;
      EXPECT_EQ(calls[1].al(), c.rateByte) << c.name;
    }
    for (const auto& regs : calls) EXPECT_EQ(regs.dx, 1) << c.name;
  }
}

TEST(OpenCallerLine, AnyAnswerButTheSignatureEndsWithTheMessageAndNoFurtherCall) {
  // The accepted answer is 1954h. Most of these differ from it by a single bit, in either byte,
  // and 5419h has its bytes swapped, so comparing only one half of AX would not pass.
  const std::uint16_t answers[] = {0x1955, 0x0954, 0x0000, 0x5419, 0x1854, 0x9954, 0x1950, 0x04A2};
  for (const auto answer : answers) {
    NoticeRig rig;
    rig.fossil.initAnswer = answer;
    FossilPort port(rig.fossil, rig.console, 0);
    const ProgramEnd end = RunToEnd([&] { port.OpenCallerLine(2400); });
    char row[16];
    std::snprintf(row, sizeof row, "answer %04Xh", answer);
    EXPECT_EQ(end.exitCode, 0) << row;
    EXPECT_EQ(end.report, "") << row;
    // The lone 04h shows that a refused init is followed by no rate, purge or deinit call.
    EXPECT_EQ(rig.fossil.Functions(), std::vector<int>{0x04}) << row;
    EXPECT_EQ(ScreenRow(rig.screen, 1), "") << row;
    EXPECT_EQ(ScreenRow(rig.screen, 2),
              "An error has occured while trying to access the Fossil Driver!") << row;
    EXPECT_EQ(ScreenRow(rig.screen, 3), "") << row;
    EXPECT_EQ(ScreenRow(rig.screen, 4), "Aborting Nodeguard Program ...") << row;
  }
}

TEST(WatchCarrier, WithNoLineMakesNoCallAndNeverEnds) {
  NoticeRig rig;
  // Carrier is reported as lost, so a status query made despite port -1 would be recorded and
  // would also look like a dropped call.
  rig.fossil.carrierByStatusCall = {false};
  FossilPort port(rig.fossil, rig.console, -1);
  port.WatchCarrier();
  EXPECT_TRUE(rig.fossil.calls.empty());
}

TEST(CarrierLost, ShowsTheMessageInYellowWithoutAnsiAndDeinitialisesWithoutFlush) {
  NoticeRig rig;
  rig.fossil.carrierByStatusCall = {false};
  FossilPort port(rig.fossil, rig.console, 1);
  DualOutput output(rig.console, port, /*ansiEnabled=*/false);
  // The loss is noticed inside SendText, before its text reaches the screen or the line: one
  // status call, then deinit, with no transmit (01h) and no flush (08h) between them.
  const ProgramEnd end = RunToEnd([&] { output.SendText("never shown"); });
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.report, "");
  EXPECT_EQ(rig.fossil.Functions(), (std::vector<int>{0x03, 0x05}));
  EXPECT_EQ(ScreenRow(rig.screen, 1), "[[[ CARRIER DROPPED ]]] Returning to system....");
  EXPECT_EQ(ScreenRow(rig.screen, 2), "");
  // The low four bits of the attribute are the foreground colour, and 14 is yellow; the background
  // is masked out.
  EXPECT_EQ(rig.screen.At(1, 1).attr & 0x0F, 14);
  // The message is on row 1 and row 2 stays blank, so the cursor ends up two rows below the
  // message.
  EXPECT_EQ(rig.screen.CursorRow(), 3);
}

}  // namespace
}  // namespace nodeguard
