// lockdoor's record in the sysop's log, for each way a run ends.
#include "launcher/launch_log.h"

#include <gtest/gtest.h>

#include <csignal>

namespace nodeguard::launcher {
namespace {

using namespace std::chrono_literals;

// The helpers below copy this baseline and change it, so their rows share one record prefix. The
// door is given with an underscore while kFields expects a space, so the formatter has to turn
// "Trade_Wars" into "Trade Wars". No role, end or notStarted is set, which leaves the outcome to
// the caller.
LaunchReport Node2() {
  LaunchReport report;
  report.dropDir = "/bbs/node2";
  report.dropFile = "/bbs/node2/DOOR32.SYS";
  report.node = 2;
  report.door = "Trade_Wars";
  report.caller = "JANE DOE";
  report.line = "COM1 (fd:5, DOOR32.SYS line 2)";
  return report;
}

// Ends in ": " so that a row's outcome can be appended directly. A value changed in Node2 has to
// change here too.
constexpr char kFields[] =
    "drop directory \"/bbs/node2\", drop file \"/bbs/node2/DOOR32.SYS\", node 2, door \"Trade "
    "Wars\", caller \"JANE DOE\", line \"COM1 (fd:5, DOOR32.SYS line 2)\": ";

using Kind = EndCause::Kind;

// The kind decides what number means: an exit code for kDoorEnded, a signal for kDoorKilled and
// kSignal, and 0 where neither applies. The 12345 ms must print as "12.3 s", with one decimal.
LaunchReport Held(Kind kind, int number = 0, std::string why = {}) {
  LaunchReport report = Node2();
  report.role = LaunchReport::Role::kHolder;
  report.doorStarted = true;
  report.held = 12345ms;
  report.end = EndCause{kind, number, std::move(why)};
  return report;
}

// An empty exit stands for a lockbanr that never ran: noticeStarted is then false, and notStarted
// holds the cause printed after "no notice: ".
LaunchReport Busy(std::optional<int> exit) {
  LaunchReport report = Node2();
  report.role = LaunchReport::Role::kBusy;
  report.holder = "John Smith";
  report.noticeStarted = exit.has_value();
  report.noticeExit = exit;
  if (!exit) report.notStarted = "cannot run lockbanr: No such file or directory";
  return report;
}

LaunchReport NotStarted(std::string why) {
  LaunchReport report = Node2();
  report.notStarted = std::move(why);
  return report;
}

TEST(LaunchLog, EachEnd) {
  struct Row {
    const char* name;
    LaunchReport report;
    bool failure;
    std::string outcome;
  };
  const LaunchReport lost = Held(Kind::kLockLost, 0, "the server refused it");
  const LaunchReport hungUp = Held(Kind::kHungUp);
  LaunchReport hungUpStubborn = hungUp;
  // The kill alone tips the result, since the same hang-up without it is expected to be no
  // failure.
  hungUpStubborn.killedAfterGrace = true;
  LaunchReport leftBehind = Held(Kind::kDoorEnded, 0);
  // Exit code 0 must still be logged as a failure here, because the door's own code does not cover
  // the processes it left.
  leftBehind.leftBehind = true;
  LaunchReport leftStubborn = leftBehind;
  leftStubborn.killedAfterGrace = true;
  // The failure flag is checked apart from the text because similar wording can differ in it:
  // SIGHUP to lockdoor is an ordinary end, SIGTERM a failure. In the last row the newline must
  // come out as the four characters \x0a, which keeps the record on one line.
  const Row rows[] = {
      {"the door ended", Held(Kind::kDoorEnded, 0), false,
       "held the door for 12.3 s; the door ended with exit code 0"},
      {"the door failed", Held(Kind::kDoorEnded, 3), true,
       "held the door for 12.3 s; the door ended with exit code 3"},
      {"the door was killed", Held(Kind::kDoorKilled, SIGSEGV), true,
       "held the door for 12.3 s; the door was killed by SIGSEGV"},
      {"the BBS's SIGHUP", Held(Kind::kSignal, SIGHUP), false,
       "held the door for 12.3 s; ended by SIGHUP to lockdoor"},
      {"the BBS ended it", Held(Kind::kSignal, SIGTERM), true,
       "held the door for 12.3 s; ended by SIGTERM to lockdoor"},
      {"the lock was lost", lost, true,
       "held the door for 12.3 s; the door's lock was lost (the server refused it)"},
      {"the line hung up", hungUp, false,
       "held the door for 12.3 s; the caller hung up, and the door was ended as on a hang-up"},
      {"the line hung up on a door that outlived SIGTERM", hungUpStubborn, true,
       "held the door for 12.3 s; the caller hung up, and the door was ended as on a hang-up; "
       "some outlived SIGTERM and got SIGKILL"},
      {"the door left a process behind", leftBehind, true,
       "held the door for 12.3 s; the door ended with exit code 0; processes it left behind "
       "were still there and were ended"},
      {"the door left a process behind that outlived SIGTERM", leftStubborn, true,
       "held the door for 12.3 s; the door ended with exit code 0; processes it left behind "
       "were still there and were ended; some outlived SIGTERM and got SIGKILL"},
      {"busy", Busy(0), false, "busy, held by \"John Smith\"; lockbanr ended with exit code 0"},
      {"busy, lockbanr failed", Busy(2), true,
       "busy, held by \"John Smith\"; lockbanr ended with exit code 2"},
      {"busy, no lockbanr", Busy(std::nullopt), true,
       "busy, held by \"John Smith\"; no notice: cannot run lockbanr: No such file or directory"},
      {"a refused drop file",
       NotStarted("refused the drop file /bbs/node2/DOOR32.SYS line 10: the emulation is not a number"),
       true,
       "the door was not started: refused the drop file /bbs/node2/DOOR32.SYS line 10: the "
       "emulation is not a number"},
      {"a control byte in a cause", NotStarted("no drop file: /bbs/x\ny"), true,
       "the door was not started: no drop file: /bbs/x\\x0ay"},
  };
  for (const Row& row : rows) {
    const host::LogLine line = FormatLaunchLog(row.report);
    EXPECT_EQ(line.failure, row.failure) << row.name;
    EXPECT_EQ(line.text, kFields + row.outcome) << row.name;
  }
}

// Node, drop file, caller and line are left unset, and the record must omit them altogether rather
// than print empty or default values.
TEST(LaunchLog, OnlyWhatTheRunLearnt) {
  LaunchReport report;
  report.dropDir = "/bbs/node9";
  report.door = "Trade_Wars";
  report.notStarted = "no drop file (looked for DORINFO1.DEF, DORINFOx.DEF, DOOR32.SYS, DOOR.SYS) in /bbs/node9";
  EXPECT_EQ(FormatLaunchLog(report).text,
            "drop directory \"/bbs/node9\", door \"Trade Wars\": the door was not started: no drop "
            "file (looked for DORINFO1.DEF, DORINFOx.DEF, DOOR32.SYS, DOOR.SYS) in /bbs/node9");
  EXPECT_EQ(UsageLog("no door to run").text, "usage: no door to run");
  EXPECT_TRUE(UsageLog("no door to run").failure);
}

// A signal maps to 128 plus its number, so SIGTERM (15) gives 143. A hang-up and a lost lock carry
// number 0 and still have to give 128 + SIGHUP, so their code comes from the kind alone.
TEST(EndCause, TheExitCodeAShellGives) {
  EXPECT_EQ((EndCause{Kind::kDoorEnded, 7, {}}).ExitCode(), 7);
  EXPECT_EQ((EndCause{Kind::kDoorKilled, SIGSEGV, {}}).ExitCode(), 128 + SIGSEGV);
  EXPECT_EQ((EndCause{Kind::kSignal, SIGTERM, {}}).ExitCode(), 128 + SIGTERM);
  EXPECT_EQ((EndCause{Kind::kHungUp, 0, {}}).ExitCode(), 128 + SIGHUP);
  EXPECT_EQ((EndCause{Kind::kLockLost, 0, "lost"}).ExitCode(), 128 + SIGHUP);
}

// Here the end, not notStarted, supplies the reason. Unlike the other runs whose door never
// started, this one is not a failure.
TEST(LaunchLog, ACallerWhoHadGoneBeforeTheStart) {
  LaunchReport report = Node2();
  report.end = EndCause{Kind::kHungUp, 0, {}};
  const host::LogLine line = FormatLaunchLog(report);
  EXPECT_FALSE(line.failure);
  EXPECT_EQ(line.text, kFields + std::string("the door was not started: the caller had hung up "
                                             "before it could start"));
}

}  // namespace
}  // namespace nodeguard::launcher
