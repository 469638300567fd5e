#include "platform/run_log.h"

#include <string.h>
#include <syslog.h>

#include "platform/cp437_glyphs.h"

namespace nodeguard::host {
namespace {

std::string Quoted(std::string_view text) {
  // Appended, not "\"" + ...: GCC 12 at -O3 takes that operator+ for an overlapping copy.
  std::string quoted = "\"";
  quoted += Cp437TextToUtf8(std::string(text));
  quoted += '"';
  return quoted;
}

std::string Port(std::int16_t comPort) {
  return comPort == -1 ? "local operation" : "COM" + std::to_string(comPort + 1);
}

// What the record knows of the run, field by field.
std::string Fields(const RunRecord& record) {
  std::string fields;
  auto add = [&fields](std::string field) {
    if (!fields.empty()) fields += ", ";
    fields += field;
  };
  if (record.comPort) add("port " + Port(*record.comPort));
  if (record.door) add("door " + Quoted(record.door->view()));
  if (record.caller) add("caller " + Quoted(record.caller->view()));
  if (record.holder) add("holder " + Quoted(record.holder->view()));
  if (record.bbs) add("BBS " + Quoted(record.bbs->view()));
  return fields;
}

std::string WithCause(std::string text, const std::string& cause) {
  return cause.empty() ? text : text + " (" + cause + ")";
}

std::string SignalName(int number) {
  const char* name = sigabbrev_np(number);
  return name ? "SIG" + std::string(name) : "signal " + std::to_string(number);
}

// The report without its line end: "Runtime error 002 at 0002:0010."
std::string ReportText(const std::string& report) {
  std::string text = report;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string Outcome(std::string_view program, const RunRecord& record, const RunEnding& ending,
                    bool& failure) {
  const bool stamp = program == "lockstamp";
  const std::string noMarker = stamp ? "; the marker was not written" : "";
  failure = true;
  switch (ending.end.reason) {
    case EndReason::kUsage:
      return "usage shown: fewer than two arguments";
    case EndReason::kDropFileNotFound:
      return WithCause("drop file not found: " + Quoted(record.dropFile.view()), ending.cause) +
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
      return "timed out after two minutes without a key";
    case EndReason::kEndedByKey:
      failure = false;
      return "ended by a key";
    case EndReason::kMarkerWritten:
      failure = false;
      return "marker NODELOCK.DAT written";
    case EndReason::kBreak:
      failure = false;
      return "ended by Ctrl-Break at the local keyboard" + noMarker;
  }
  return "ended";
}

}  // namespace

LogLine FormatRunLog(std::string_view program, const RunRecord& record, const RunEnding& ending) {
  LogLine line;
  const std::string outcome = Outcome(program, record, ending, line.failure);
  const std::string fields = Fields(record);
  line.text = fields.empty() ? outcome : fields + ": " + outcome;
  return line;
}

void WriteRunLog(std::string_view program, const LogLine& line) {
  const std::string ident(program);
  openlog(ident.c_str(), LOG_PID, LOG_USER);
  syslog((line.failure ? LOG_WARNING : LOG_INFO), "%s", line.text.c_str());
  closelog();
}

}  // namespace nodeguard::host
