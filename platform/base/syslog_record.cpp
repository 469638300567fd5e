#include "platform/base/syslog_record.h"

#include <syslog.h>

#include "platform/base/cp437_glyphs.h"
#include "platform/base/printable_text.h"

namespace nodeguard::host {

std::string RecordText(const LogLine& line) { return PrintableText(line.text); }

void WriteSyslogRecord(std::string_view ident, const LogLine& line) {
  const std::string name(ident);
  openlog(name.c_str(), LOG_PID, LOG_USER);
  syslog((line.failure ? LOG_WARNING : LOG_INFO), "%s", RecordText(line).c_str());
  closelog();
}

std::string QuotedName(std::string_view cp437) {
  // Appended, not "\"" + ...: GCC 12 at -O3 takes that operator+ for an overlapping copy.
  std::string quoted = "\"";
  quoted += Cp437TextToUtf8(std::string(cp437));
  quoted += '"';
  return quoted;
}

}  // namespace nodeguard::host
