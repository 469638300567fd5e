/*
 * Sends each line for the sysop to standard error or to the system log, by a process-wide flag
 * that Say reads on every call, so a switch affects only later lines.
 */
#include "launcher/base/messages.h"

#include <unistd.h>

#include <cstring>

#include "platform/base/printable_text.h"
#include "platform/base/read_write_all.h"
#include "platform/base/syslog_record.h"

namespace nodeguard::launcher {

namespace {

bool logOnly = false;

}  // namespace

void SayToTheLogOnly(bool only) { logOnly = only; }

bool SayingToTheLogOnly() { return logOnly; }

void Say(std::string_view text) {
  if (logOnly) {
    host::WriteSyslogRecord("lockdoor", host::LogLine{true, std::string(text)});
    return;
  }
  std::string line = "lockdoor: ";
  line += host::PrintableText(text);
  line += '\n';
  // Without standard error there is nothing more to do about it.
  host::WriteAll(STDERR_FILENO, line, host::RetryAtOnce);
}

// The copy matters: a later strerror call may overwrite the text it points to.
std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace nodeguard::launcher
