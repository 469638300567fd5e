/*
 * Decides which line the caller is on and which descriptor stands for it. ChooseCallerLine takes
 * the first source that applies and has FromSetting turn its text into a CallerLine;
 * CallerLineToWatch later reads port, fromDefault and entry of such a result. LineOptionProblem
 * judges a --line value on its own. The last two and ChooseCallerLine get their descriptor test as
 * isLine, whose signature IsSocketOrTerminal fits.
 */
#include "launcher/caller_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

std::string PortName(int port) { return "COM" + std::to_string(port); }

// The line table counts from 0, so COM1 is parsed as entry 0. With set false the setting stays
// empty: the value came from the environment, which started programs get anyway.
CallerLine FromSetting(int port, const std::string& value, std::string from, bool set) {
  CallerLine line;
  line.port = port;
  if (set) line.setting = value;
  line.entry = host::ParseLineEntry(value.c_str(), port - 1);
  line.words = PortName(port) + " (" + value + ", " + from + ")";
  return line;
}

}  // namespace

CallerLine ChooseCallerLine(int port, const std::optional<std::string>& option,
                            const char* environment, std::optional<long> handle,
                            const std::function<bool(int)>& isLine) {
  if (port == 0) {
    CallerLine local;
    local.port = 0;
    local.words = "local operation";
    return local;
  }
  if (option) return FromSetting(port, *option, "--line", true);
  const std::string variable = host::LineVariableName(port - 1);
  if (environment) return FromSetting(port, environment, variable, false);
  // The range is checked before the cast: 4294967301 would otherwise typically narrow to
  // descriptor 5. A handle that fails any test falls through to the default.
  if (handle && *handle >= 0 && *handle <= INT_MAX && isLine(static_cast<int>(*handle))) {
    return FromSetting(port, "fd:" + std::to_string(*handle), "DOOR32.SYS line 2", true);
  }
  CallerLine none;
  none.port = port;
  none.fromDefault = true;
  none.entry = host::ParseLineEntry(nullptr, port - 1);
  none.words = PortName(port) + " (" + variable + " not set: stdio when standard input and " +
               "output are sockets, else no line)";
  return none;
}

bool IsSocketOrTerminal(int fd) {
  struct stat info {};
  if (host::Sys().Fstat(fd, &info) != 0) return false;
  return S_ISSOCK(info.st_mode) || host::Sys().IsATty(fd) == 1;
}

int CallerLineToWatch(const CallerLine& line, const std::function<bool(int)>& isLine) {
  int fd = STDIN_FILENO;
  // Local operation and the default have no entry to go by and keep standard input.
  if (line.port != 0 && !line.fromDefault) {
    switch (line.entry.kind) {
      case host::LineEntry::Kind::kDescriptor:
        fd = line.entry.fd;
        break;
      case host::LineEntry::Kind::kStdio:
        break;
      case host::LineEntry::Kind::kDevice:
      case host::LineEntry::Kind::kNone:
        return -1;
    }
  }
  return isLine(fd) ? fd : -1;
}

std::optional<std::string> LineOptionProblem(const std::string& option,
                                             const std::function<bool(int)>& isLine) {
  const host::LineEntry entry = host::ParseLineEntry(option.c_str(), 0);
  if (entry.kind == host::LineEntry::Kind::kNone)
    return "--line " + option +
           " names no line (stdio, fd:N or a device, perhaps with ,utf8 and ,telnet)";
  if (entry.kind != host::LineEntry::Kind::kDescriptor || isLine(entry.fd)) return std::nullopt;
  // The option is already refused here; Fstat only chooses which message explains it.
  struct stat info {};
  if (host::Sys().Fstat(entry.fd, &info) != 0)
    return "--line " + option + ": descriptor " + std::to_string(entry.fd) + " is not open";
  return "--line " + option + ": descriptor " + std::to_string(entry.fd) +
         " is neither a socket nor a terminal";
}

}  // namespace nodeguard::launcher
