/*
 * Runs RunLockbanner from start to end against fake files, clock, keyboard, line and screen, then
 * compares what the fakes recorded. RunRig prepares a run that succeeds; a test spoils or changes
 * one thing, calls Run and looks at the exit code, the order of opened files, the driver calls,
 * the screen and the bytes sent. The order these tests hold fast is: look for the drop file, read
 * the marker, read the drop file, open the line, paint the notice, release the line. MakeDoorTitle
 * is checked directly at the end.
 */
#include "notice/run_sequence.h"

#include <string>
#include <vector>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "notice/door_title.h"
#include "tests/support/golden_screen.h"
#include "tests/support/notice_rig.h"

namespace nodeguard {
namespace {

using testing::DropFileText;
using testing::DropSample;
using testing::MatchesGoldenBytes;
using testing::NoticeRig;
using testing::OrderedFiles;
using testing::RenderScreen;
using testing::RunToEnd;
using testing::ScreenRow;

// This has to equal, character for character, the path the run builds from the argument LINE2,
// because the fake files are looked up by name.
constexpr const char* kDropPath = "LINE2\\DORINFO1.DEF";
constexpr const char* kMarker = "John Holder\r\nQuill BBS\r\n";

// A whole run of the program against fakes; a key ends the wait on its first pass.
struct RunRig : NoticeRig {
  // The sample is written into the drop file here, so port, speed or graphics must be changed
  // before the rig is made. Files and fakes can still be changed between construction and Run.
  explicit RunRig(const DropSample& sample = {}) {
    files.files[kDropPath] = DropFileText(sample);
    files.files["NODELOCK.DAT"] = kMarker;
    // The hook captures this, so a rig must stay where it was made and not be copied. The key goes
    // to both the line and the local keyboard, which ends remote and local runs alike. It is
    // pressed on the first clock read only.
    clock.onRead = [this](int read) {
      if (read != 1) return;
      fossil.input.push_back('y');
      keyboard.Press('y');
    };
  }
  ProgramEnd Run(const std::vector<std::string>& arguments) {
    return RunToEnd([&] { RunLockbanner(console, clock, idle, files, fossil, record, arguments); });
  }
  OrderedFiles files;
  RunRecord record;
};

TEST(RunLockbanner, FewerThanTwoArgumentsShowTheBannerAndTheUsage) {
  const std::vector<std::string> argumentLists[] = {{}, {"LINE2"}};
  for (const auto& arguments : argumentLists) {
    RunRig rig;
    const std::string name = std::to_string(arguments.size()) + " arguments";
    const ProgramEnd end = rig.Run(arguments);
    EXPECT_EQ(end.exitCode, 0) << name;
    EXPECT_EQ(end.report, "") << name;
    // No file is opened and no driver call made: the number of arguments is checked before
    // anything else is touched.
    EXPECT_EQ(rig.files.opens, 0) << name;
    EXPECT_TRUE(rig.fossil.calls.empty()) << name;
    EXPECT_EQ(rig.clock.pauses, std::vector<unsigned>{1000}) << name;
    EXPECT_FALSE(rig.console.directWrites) << name;
    // A colour of -1 marks a blank row, where there is no text whose colour could be checked.
    const struct {
      int row;
      const char* text;
      int colour;
    } rows[] = {
        {1, "", -1},
        {2, "", -1},
        {3, "Lockbanner for Nodeguard v1.00", 14},
        {4, "", -1},
        {5, "The syntax to run Lockbanner is:", 11},
        {6, "", -1},
        {7, "LOCKBANR.EXE [Path to DORINFO1.DEF] [Name_Of_Door]", 14},
        {8, "", -1},
        {9, "example:", 11},
        {10, "", -1},
        {11, "LOCKBANR.EXE C:\\VELK\\LINE1 Trade_Wars", 14},
        {12, "", -1},
    };
    for (const auto& r : rows) {
      EXPECT_EQ(ScreenRow(rig.screen, r.row), r.text) << name << " row " << r.row;
      if (r.colour >= 0) {
        // The low four bits of the attribute are the text colour; the background is left out of
        // the comparison.
        EXPECT_EQ(rig.screen.At(1, r.row).attr & 0x0F, r.colour) << name << " row " << r.row;
      }
    }
    // " for " and " v1.00" in cyan between the yellow words.
    EXPECT_EQ(rig.screen.At(11, 3).attr & 0x0F, 3) << name;
    // "Lockbanner" fills columns 1 to 10 and " for " 11 to 15, so 16 is the N of Nodeguard. That
    // word ends at 24, a blank follows, and 26 is the v.
    EXPECT_EQ(rig.screen.At(16, 3).attr & 0x0F, 14) << name;
    EXPECT_EQ(rig.screen.At(26, 3).attr & 0x0F, 3) << name;
    EXPECT_EQ(rig.screen.CursorRow(), 13) << name;
  }
}

TEST(RunLockbanner, AMissingDropFileIsReportedLocallyWithExitCodeZero) {
  RunRig rig;
  rig.files.files.erase(kDropPath);
  const ProgramEnd end = rig.Run({"LINE2", "Trade_Wars"});
  EXPECT_EQ(end.exitCode, 0);
  // One open and no second: the run ends at the first look for the drop file and never gets to the
  // marker.
  EXPECT_EQ(rig.files.openOrder, std::vector<std::string>{kDropPath});
  EXPECT_EQ(ScreenRow(rig.screen, 5), "\xFE Nodeguard Error: Cannot locate: LINE2\\DORINFO1.DEF");
  EXPECT_TRUE(rig.fossil.calls.empty());
}

TEST(RunLockbanner, AMissingMarkerEndsWithRunTimeError2BeforeTheDropFileIsRead) {
  RunRig rig;
  rig.files.files.erase("NODELOCK.DAT");
  const ProgramEnd end = rig.Run({"LINE2", "Trade_Wars"});
  // The exit code is the number of the run-time error, although a missing drop file, which the
  // program reports itself, ends with 0.
  EXPECT_EQ(end.exitCode, 2);
  // Eighteen characters cover the words, the three digits and the blank after them. The address
  // that follows is not compared.
  EXPECT_EQ(end.report.substr(0, 18), "Runtime error 002 ");
  EXPECT_EQ(rig.files.openOrder, (std::vector<std::string>{kDropPath, "NODELOCK.DAT"}));
  EXPECT_TRUE(rig.fossil.calls.empty());
}

TEST(RunLockbanner, AMalformedPortNumberEndsWith106AndTheCallerSeesNothing) {
  DropSample sample;
  // The dot stays with the digit, and "2." does not convert to a port number. The conversion fails
  // before the driver is called, so there is no line yet on which the caller could see anything.
  sample.port = "COM2.";
  RunRig rig(sample);
  const ProgramEnd end = rig.Run({"LINE2", "Trade_Wars"});
  EXPECT_EQ(end.exitCode, 106);
  EXPECT_EQ(end.report.substr(0, 18), "Runtime error 106 ");
  EXPECT_TRUE(rig.fossil.calls.empty());
}

TEST(RunLockbanner, TheMarkerIsReadBeforeTheDropFile) {
  RunRig rig;
  rig.Run({"LINE2", "Trade_Wars"});
  // The drop file is opened twice. The first open only finds out whether it is there, and its
  // content is read after the marker.
  EXPECT_EQ(rig.files.openOrder,
            (std::vector<std::string>{kDropPath, "NODELOCK.DAT", kDropPath}));
}

TEST(RunLockbanner, LocalOperationMakesNoDriverCallInTheWholeRun) {
  DropSample sample;
  // COM0 means there is no caller on a line, so the notice must appear on the screen without a
  // single driver call.
  sample.port = "COM0";
  RunRig rig(sample);
  const ProgramEnd end = rig.Run({"LINE2", "Trade_Wars"});
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(rig.fossil.calls.empty());
  // substr counts from zero, so 59 is where column 60 starts.
  EXPECT_EQ(ScreenRow(rig.screen, 25).substr(59), "  Local Operation");
  EXPECT_EQ(ScreenRow(rig.screen, 3), " Door:  Trade Wars \xDF");
  EXPECT_EQ(ScreenRow(rig.screen, 12), "Press Any Key...");
  EXPECT_EQ(rig.clock.pauses, (std::vector<unsigned>{1000, 1000}));
}

TEST(RunLockbanner, ARemoteRunOpensTheLinePaintsTheNoticeAndReleasesTheLine) {
  DropSample sample;
  sample.speed = "19200";
  RunRig rig(sample);
  const ProgramEnd end = rig.Run({"LINE2", "Trade_Wars"});
  EXPECT_EQ(end.exitCode, 0);
  const auto functions = rig.fossil.Functions();
  ASSERT_GE(functions.size(), 6u);
  // In the FOSSIL interface these are: initialise the driver, set the line speed, purge the input
  // and purge the output. Old bytes are thus gone before the notice is sent.
  EXPECT_EQ(std::vector<int>(functions.begin(), functions.begin() + 4),
            (std::vector<int>{0x04, 0x00, 0x0A, 0x09}));
  // The top three bits are the speed, and 000 stands for 19200. The low bits 00011 mean no parity,
  // one stop bit and eight data bits.
  EXPECT_EQ(rig.fossil.calls[1].al(), 0x03);
  // Function 0x08 waits until the output has been sent and 0x05 releases the driver. The other way
  // round, the end of the notice could be lost.
  EXPECT_EQ(std::vector<int>(functions.end() - 2, functions.end()), (std::vector<int>{0x08, 0x05}));
  // The driver counts ports from zero, so COM2 is 1 in each call.
  for (const auto& regs : rig.fossil.calls) EXPECT_EQ(regs.dx, 1);
  EXPECT_EQ(ScreenRow(rig.screen, 25).substr(59), "19200 Baud on COM2");
  // The same notice, byte for byte, as the notice's own sample.
  EXPECT_TRUE(MatchesGoldenBytes(rig.fossil.Transmitted(), "caller_normal_ansi"));
}

TEST(RunLockbanner, ADropFileWithoutAnsiGivesANoticeInWhiteOnBlack) {
  DropSample sample;
  sample.graphics = "0";
  RunRig rig(sample);
  const ProgramEnd end = rig.Run({"LINE2", "Trade_Wars"});
  EXPECT_EQ(end.exitCode, 0);
  // The status line leaves blue in force; the run sets black again before the notice.
  for (int row = 1; row <= 24; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(rig.screen.At(column, row).attr, 0x0F) << "column " << column << " row " << row;
  EXPECT_EQ(ScreenRow(rig.screen, 3), " Door:  Trade Wars \xDF");
  // 0x4F is bright white on red. Row 25 is left out of the loop above because the status line is
  // coloured even when the caller has no ANSI.
  EXPECT_EQ(rig.screen.At(4, 25).attr, 0x4F) << "the status line keeps its colours";
  EXPECT_TRUE(MatchesGoldenBytes(rig.fossil.Transmitted(), "caller_normal_plain"));
}

TEST(RunLockbanner, NoDriverEndsWithTheMessageAndSendsNothing) {
  RunRig rig;
  rig.fossil.initAnswer = 0;
  const ProgramEnd end = rig.Run({"LINE2", "Trade_Wars"});
  EXPECT_EQ(end.exitCode, 0);
  // After the failed initialisation there is no release call, since no driver was taken.
  EXPECT_EQ(rig.fossil.Functions(), std::vector<int>{0x04});
  EXPECT_EQ(ScreenRow(rig.screen, 4), "Aborting Nodeguard Program ...");
}

TEST(RunLockbanner, CarrierGoneAtTheFirstOutputEndsBeforeAnyByteIsSent) {
  RunRig rig;
  // The first status call already answers that the carrier is gone.
  rig.fossil.carrierByStatusCall = {false};
  const ProgramEnd end = rig.Run({"LINE2", "Trade_Wars"});
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(rig.fossil.Transmitted(), "");
  // The status call 0x03 is followed directly by the release 0x05. The wait for output, 0x08, is
  // left out here, as nothing was sent.
  EXPECT_EQ(rig.fossil.Functions(), (std::vector<int>{0x04, 0x00, 0x0A, 0x09, 0x03, 0x05}));
  EXPECT_EQ(ScreenRow(rig.screen, 1), "[[[ CARRIER DROPPED ]]] Returning to system....");
}

// Each end of the run says why it came, and the record holds what the run had
// learnt by then: the sysop's log is written from both.
TEST(RunLockbanner, EachEndGivesItsReasonAndTheRecordWhatWasKnown) {
  struct Case {
    const char* name;
    std::function<void(RunRig&)> arrange;
    std::vector<std::string> arguments;
    EndReason reason;
    bool doorKnown, callerKnown;
  };
  const std::vector<std::string> normal = {"LINE2", "Trade_Wars"};
  // The two flags follow the order of the run. The door comes from the arguments, so it is known
  // unless they are too few. The caller comes from the drop file, which is read after the marker
  // but before the driver is called: a missing marker leaves the caller unknown, a missing driver
  // does not.
  const Case cases[] = {
      {"usage", [](RunRig&) {}, {"LINE2"}, EndReason::kUsage, false, false},
      {"no drop file", [](RunRig& r) { r.files.files.erase(kDropPath); }, normal,
       EndReason::kDropFileNotFound, true, false},
      {"no marker", [](RunRig& r) { r.files.files.erase("NODELOCK.DAT"); }, normal,
       EndReason::kRunError, true, false},
      {"no driver", [](RunRig& r) { r.fossil.initAnswer = 0; }, normal, EndReason::kNoDriver,
       true, true},
      {"carrier lost", [](RunRig& r) { r.fossil.carrierByStatusCall = {false}; }, normal,
       EndReason::kCarrierLost, true, true},
      {"a key", [](RunRig&) {}, normal, EndReason::kEndedByKey, true, true},
      {"two minutes without a key",
       [](RunRig& r) {
         // This replaces the rig's own hook, so no key is ever pressed. The first read is left
         // alone to give the wait its starting time; each later one adds a minute, and two of them
         // make up the two minutes.
         r.clock.onRead = [&r](int read) {
           if (read > 1) r.clock.AdvanceMs(60'000);
         };
       },
       normal, EndReason::kTimedOut, true, true},
  };
  for (const Case& c : cases) {
    RunRig rig;
    c.arrange(rig);
    EXPECT_EQ(rig.Run(c.arguments).reason, c.reason) << c.name;
    EXPECT_EQ(rig.record.door.has_value(), c.doorKnown) << c.name;
    EXPECT_EQ(rig.record.caller.has_value(), c.callerKnown) << c.name;
    if (c.doorKnown) {
      EXPECT_EQ(rig.record.door->str(), "Trade Wars") << c.name;
      EXPECT_EQ(rig.record.dropFile.str(), "LINE2\\DORINFO1.DEF") << c.name;
    }
    if (c.callerKnown) {
      EXPECT_EQ(rig.record.caller->str(), "JANE CALLER") << c.name;
      EXPECT_EQ(rig.record.holder->str(), "John Holder") << c.name;
      EXPECT_EQ(rig.record.bbs->str(), "Quill BBS") << c.name;
      EXPECT_EQ(rig.record.comPort, std::optional<std::int16_t>(1)) << c.name;
    }
  }
}

TEST(RunLockbanner, AThirdArgumentChangesNothing) {
  RunRig two;
  two.Run({"LINE2", "Trade_Wars"});
  RunRig three;
  three.Run({"LINE2", "Trade_Wars", "LINE3"});
  // Screen and transmitted bytes are both compared, so an effect on just one side would show.
  EXPECT_EQ(RenderScreen(three.screen), RenderScreen(two.screen));
  EXPECT_EQ(three.fossil.Transmitted(), two.fossil.Transmitted());
}

TEST(RunLockbanner, TheDropFilePathFollowsTheFirstArgument) {
  const std::string eighty(80, 'd');
  // A path of one character is dropped; a longer one gets a backslash without a look at its last
  // character, hence the doubled one. At 80 characters there is no room to add it, and the name to
  // open is cut to 79, so nothing of DORINFO1.DEF is left in it.
  const struct {
    const char* name;
    std::string argument;
    std::string wantOpened;
  } cases[] = {
      {"one character means the current directory", ".", "DORINFO1.DEF"},
      {"a drive", "C:", "C:\\DORINFO1.DEF"},
      {"a trailing backslash gets another", "LINE2\\", "LINE2\\\\DORINFO1.DEF"},
      {"80 characters get no backslash, the bound name keeps 79", eighty, eighty.substr(0, 79)},
  };
  for (const auto& c : cases) {
    RunRig rig;
    rig.Run({c.argument, "Trade_Wars"});
    ASSERT_FALSE(rig.files.openOrder.empty()) << c.name;
    // None of these names is in the fake files, so the run stops at its first open. That open is
    // the one to compare.
    EXPECT_EQ(rig.files.openOrder[0], c.wantOpened) << c.name;
  }
}

TEST(MakeDoorTitle, TurnsUnderscoresIntoBlanks) {
  // Of the 90 characters 80 are kept: the 45 letters and 35 of the underscores, which become
  // blanks.
  const std::string long90 = std::string(45, 'a') + std::string(45, '_');
  const struct {
    const char* name;
    std::string doorArg;
    std::string want;
  } cases[] = {
      {"one underscore", "Trade_Wars", "Trade Wars"},
      {"two in a row", "Trade__Wars", "Trade  Wars"},
      {"at both ends, case kept", "_LoRD_", " LoRD "},
      {"none", "Usurper", "Usurper"},
      {"over 80 is cut", long90, std::string(45, 'a') + std::string(35, ' ')},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeDoorTitle(LineText(c.doorArg)).str(), c.want) << c.name;
}

}  // namespace
}  // namespace nodeguard
