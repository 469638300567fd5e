/*
 * Turns what is known of a finished run into one log line: the known fields joined by commas, a
 * colon, then how the run ended. Outcome chooses the closing words from the end reason and reports
 * through its last argument whether the run counts as a failure. FormatRunLog keeps both results,
 * while RunOutcome wants only the words and discards the flag.
 */
#include "platform/run_log.h"

#include <string.h>

#include "common/inactivity_timeout.h"
#include "common/marker_file.h"
#include "platform/base/ending_signals.h"

namespace nodeguard::host {
namespace {

// A name without the blanks around it: a caller with no last name is "WREN " to
// the program (first name, blank, last name), "WREN" to the sysop.
std::string_view Trimmed(std::string_view name) {
  while (name.starts_with(' ')) name.remove_prefix(1);
  while (name.ends_with(' ')) name.remove_suffix(1);
  return name;
}

// Ports count from 0 and -1 stands for a local run, so 0 gives "COM1" and 255 gives "COM256".
std::string Port(std::int16_t comPort) {
  return comPort == -1 ? "local operation" : "COM" + std::to_string(comPort + 1);
}

// What the record knows of the run, field by field.
std::string Fields(const RunRecord& record, const RunSetting& setting) {
  std::string fields;
  auto add = [&fields](std::string field) {
    if (!fields.empty()) fields += ", ";
    fields += field;
  };
  if (!setting.dropDir.empty()) add("drop directory " + QuotedName(setting.dropDir));
  // The line is named only beside a port, as in "port COM1 (fd:5)"; without a port in the record,
  // a line in the setting is left out.
  if (record.comPort) {
    const std::string line = setting.line.empty() ? "" : " (" + setting.line + ")";
    add("port " + Port(*record.comPort) + line);
  }
  if (record.door) add("door " + QuotedName(record.door->view()));
  if (record.caller) add("caller " + QuotedName(Trimmed(record.caller->view())));
  if (record.holder) add("holder " + QuotedName(Trimmed(record.holder->view())));
  if (record.bbs) add("BBS " + QuotedName(record.bbs->view()));
  return fields;
}

std::string WithCause(std::string text, const std::string& cause) {
  return cause.empty() ? text : text + " (" + cause + ")";
}

// The report without its line end: "Runtime error 002 at 0002:0010."
std::string ReportText(const std::string& report) {
  // Works on a copy and strips every trailing CR and LF, so a cause can follow on the same line.
  std::string text = report;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// "two minutes": a number of minutes in the log's words.
std::string Minutes(int count) {
  static constexpr const char* kWords[] = {"no",  "one",   "two",   "three", "four", "five",
                                           "six", "seven", "eight", "nine",  "ten"};
  // Only 0 to 10 may index the table; 11 or a negative count is written in digits. 1 gives "one
  // minute", 0 "no minutes".
  const std::string number = count >= 0 && count <= 10 ? kWords[count] : std::to_string(count);
  return number + (count == 1 ? " minute" : " minutes");
}

std::string Outcome(const ProgramIdentity& program, const RunRecord& record,
                    const RunEnding& ending, bool& failure) {
  // Empty for a program that writes no marker, so the cases below append it without asking.
  const std::string noMarker = program.writesMarker ? "; the marker was not written" : "";
  // Set before the switch: an end is a failure unless its case clears the flag, and a reason that
  // matches no case stays one, logged as plain "ended".
  failure = true;
  switch (ending.end.reason) {
    case EndReason::kUsage:
      return "usage shown: fewer than two arguments";
    case EndReason::kDropFileNotFound:
      return WithCause("drop file not found: " + QuotedName(record.dropFile.view()), ending.cause) +
             noMarker;
    case EndReason::kNoDriver:
      return WithCause("no line for the caller", ending.cause);
    case EndReason::kRunError:
      return WithCause(ReportText(ending.end.report), ending.cause) + noMarker;
    case EndReason::kSignal:
      return "ended by " + SignalName(ending.signal) + noMarker;
    case EndReason::kCarrierLost:
      failure = false;
      return "carrier lost";
    case EndReason::kTimedOut:
      failure = false;
      return "timed out after " + Minutes(kInactivityMinutes) + " without a key";
    case EndReason::kEndedByKey:
      failure = false;
      return "ended by a key";
    case EndReason::kMarkerWritten:
      failure = false;
      return "marker " + std::string(kMarkerFileName) + " written";
    case EndReason::kBreak:
      failure = false;
      return "ended by Ctrl-Break at the local keyboard" + noMarker;
  }
  return "ended";
}

}  // namespace

std::string RunOutcome(const ProgramIdentity& program, const RunRecord& record,
                       const RunEnding& ending) {
  bool failure = false;
  return Outcome(program, record, ending, failure);
}

LogLine FormatRunLog(const ProgramIdentity& program, const RunRecord& record,
                     const RunEnding& ending, const RunSetting& setting) {
  LogLine line;
  const std::string outcome = Outcome(program, record, ending, line.failure);
  const std::string fields = Fields(record, setting);
  // With no field known the outcome stands alone, without a leading colon; otherwise the text
  // reads like "port COM1 (fd:5): carrier lost".
  line.text = fields.empty() ? outcome : fields + ": " + outcome;
  return line;
}

}  // namespace nodeguard::host
