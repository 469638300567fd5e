/*
 * Turns a LaunchReport into the one line that goes to the log. The role and doorStarted choose how
 * the outcome is worded, and the helper that words it also decides whether the line counts as a
 * failure. Whatever the run had learned by then is put in front, so a run that ended early gives a
 * shorter line.
 */
#include "launcher/launch_log.h"

#include <string.h>

#include <cstdio>

#include "common/command_line.h"
#include "platform/base/printable_text.h"

namespace nodeguard::launcher {
namespace {

using host::QuotedName;

std::string Seconds(std::chrono::milliseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(time.count()) / 1000.0);
  return text;
}

// Unset values are left out, so the result is empty when the run learned nothing; FormatLaunchLog
// relies on that to drop the colon.
std::string Fields(const LaunchReport& report) {
  std::string fields;
  auto add = [&fields](const std::string& field) {
    if (!fields.empty()) fields += ", ";
    fields += field;
  };
  if (!report.dropDir.empty()) add("drop directory " + QuotedName(report.dropDir));
  if (!report.dropFile.empty()) add("drop file " + QuotedName(report.dropFile));
  if (!report.dropDefaults.empty()) {
    std::string loose;
    for (const std::string& note : report.dropDefaults)
      loose += (loose.empty() ? "" : "; ") + note;
    add("defaults for its loose fields (" + host::PrintableText(loose) + ")");
  }
  if (report.node) add("node " + std::to_string(*report.node));
  if (!report.door.empty()) add("door " + QuotedName(DoorTitleText(report.door)));
  if (report.caller) add("caller " + QuotedName(*report.caller));
  if (!report.line.empty()) add("line " + QuotedName(report.line));
  return fields;
}

std::string HolderOutcome(const LaunchReport& report, bool& failure) {
  // A report without an end cause is worded from a default one. The checks below can only raise
  // `failure` to true, never clear it.
  const EndCause end = report.end.value_or(EndCause{});
  failure = end.Failure();
  std::string text = "held the door for " + Seconds(report.held) + "; " + end.Words();
  // A door that leaves processes running, or has some that outlive SIGTERM, has
  // held the door past its own end: worth the sysop's look.
  if (report.leftBehind) {
    failure = true;
    text += "; processes it left behind were still there and were ended";
  }
  if (report.killedAfterGrace) {
    failure = true;
    text += "; some outlived SIGTERM and got SIGKILL";
  }
  return text;
}

std::string BusyOutcome(const LaunchReport& report, bool& failure) {
  std::string text = "busy";
  if (report.holder) text += ", held by " + QuotedName(*report.holder);
  // Stands only if no notice ran. Once lockbanr has run, its exit code decides, and 0 makes a busy
  // door an ordinary outcome.
  failure = true;
  if (!report.noticeStarted) return text + "; no notice: " + host::PrintableText(report.notStarted);
  const int code = report.noticeExit.value_or(0);
  failure = code != 0;
  const std::string exit = "exit code " + std::to_string(code);
  if (report.noticeOutcome)
    return text + "; the notice: " + host::PrintableText(*report.noticeOutcome) + " (lockbanr's " +
           exit + ")";
  return text + "; lockbanr ended with " + exit;
}

}  // namespace

host::LogLine FormatLaunchLog(const LaunchReport& report) {
  host::LogLine line;
  std::string outcome;
  // Tested before doorStarted because notStarted serves both cases: for a busy door it tells why
  // the notice did not run, not the door.
  if (report.role == LaunchReport::Role::kBusy) {
    outcome = BusyOutcome(report, line.failure);
  } else if (report.doorStarted) {
    outcome = HolderOutcome(report, line.failure);
  } else if (report.end && report.end->kind == EndCause::Kind::kHungUp) {
    // A caller who left before the door could start: no fault, as a hang-up is none.
    outcome = "the door was not started: the caller had hung up before it could start";
  } else {
    line.failure = true;
    outcome = "the door was not started: " +
              (report.notStarted.empty() ? std::string("lockdoor ended first")
                                         : host::PrintableText(report.notStarted));
  }
  // With only the node known, a busy door may read "node 2: busy; lockbanr ended with exit code
  // 0".
  const std::string fields = Fields(report);
  line.text = fields.empty() ? outcome : fields + ": " + outcome;
  return line;
}

host::LogLine UsageLog(const std::string& message) {
  return host::LogLine{true, "usage: " + message};
}

}  // namespace nodeguard::launcher
