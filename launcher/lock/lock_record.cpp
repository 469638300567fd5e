/*
 * Writes the holder's record as "key value" lines and reads it back by key, so the order of lines
 * does not matter and fields left out keep their defaults. Escapes made on writing are not undone
 * on reading: a line feed in a value comes back as the text "\x0a".
 */
#include "launcher/lock/lock_record.h"


#include "common/split_runs.h"
#include "platform/base/printable_text.h"

namespace nodeguard::launcher {
namespace {

void AddField(std::string& text, std::string_view key, std::string_view value) {
  text += key;
  text += ' ';
  // Without the escaping, a line feed in a name could start a false "pid" line.
  text += host::PrintableText(value);
  text += '\n';
}

std::optional<pid_t> ParsePid(std::string_view digits) {
  const auto pid = WholeNumber<pid_t>(digits);
  if (!pid || *pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::string FormatLockRecord(const LockRecord& record) {
  std::string text;
  AddField(text, "pid", std::to_string(record.pid));
  AddField(text, "drop", record.dropDir);
  if (record.node) AddField(text, "node", std::to_string(*record.node));
  AddField(text, "started", record.started);
  if (!record.host.empty()) AddField(text, "host", record.host);
  // Either name brings both lines; an empty one reads back as empty.
  if (!record.holder.empty() || !record.bbs.empty()) {
    AddField(text, "holder", record.holder);
    AddField(text, "bbs", record.bbs);
  }
  return text;
}

std::optional<LockRecord> ParseLockRecord(std::string_view text) {
  LockRecord record;
  bool named = false;
  ForEachLine(text, [&](std::string_view line) {
    // Only the first blank splits: "holder John Smith" gives the value "John Smith".
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return true;
    const std::string_view key = line.substr(0, blank);
    const std::string_view value = line.substr(blank + 1);
    if (key == "pid") {
      const auto pid = ParsePid(value);
      // The last pid line decides: a malformed one after a good one leaves the record unnamed.
      named = pid.has_value();
      record.pid = pid.value_or(0);
    } else if (key == "drop") {
      record.dropDir = value;
    } else if (key == "node") {
      record.node = WholeNumber<long>(value);
    } else if (key == "started") {
      record.started = value;
    } else if (key == "host") {
      record.host = value;
    } else if (key == "holder") {
      record.holder = value;
    } else if (key == "bbs") {
      record.bbs = value;
    }
    return true;
  });
  if (!named) return std::nullopt;
  return record;
}

std::string FormatStartTime(std::time_t moment) {
  std::tm local{};
  if (!::localtime_r(&moment, &local)) return "?";
  // A four-digit year takes 24 characters; a result that did not fit would give length 0, an empty
  // string.
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return std::string(text, length);
}

}  // namespace nodeguard::launcher
