#include "platform/line_table.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace nodeguard::host {
namespace {

constexpr std::string_view kPrefix = "NODEGUARD_COM";
constexpr std::string_view kUtf8Option = ",utf8";
constexpr std::string_view kTelnetOption = ",telnet";

std::string VariableName(int port) { return std::string(kPrefix) + std::to_string(port + 1); }

bool ParseDescriptor(std::string_view digits, int& fd) {
  int number = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || number < 0)
    return false;
  fd = number;
  return true;
}

// The terminal device of a file; 0 when it is none.
dev_t TerminalOf(const struct stat& info) { return S_ISCHR(info.st_mode) ? info.st_rdev : 0; }

// What standard input and output are, looked at once for the whole table.
struct StandardStreams {
  bool sockets = true;          // both are sockets
  dev_t terminals[2] = {0, 0};  // the terminal each is on; 0 for none

  StandardStreams() {
    for (const int fd : {0, 1}) {
      struct stat info {};
      const bool known = fstat(fd, &info) == 0;
      sockets = sockets && known && S_ISSOCK(info.st_mode);
      if (known) terminals[fd] = TerminalOf(info);
    }
  }
  bool IsConsoleTerminal(dev_t device) const {
    return device != 0 && (device == terminals[0] || device == terminals[1]);
  }
};

bool NamesConsoleTerminal(const LineEntry& entry, const StandardStreams& streams) {
  struct stat info {};
  switch (entry.kind) {
    case LineEntry::Kind::kDescriptor:
      return entry.fd == 0 ||
             (fstat(entry.fd, &info) == 0 && streams.IsConsoleTerminal(TerminalOf(info)));
    case LineEntry::Kind::kDevice:
      return stat(entry.path.c_str(), &info) == 0 && streams.IsConsoleTerminal(TerminalOf(info));
    default:
      return false;
  }
}

LineEntry Resolve(int port, const StandardStreams& streams) {
  const char* value = std::getenv(VariableName(port).c_str());
  LineEntry entry = ParseLineEntry(value, port);
  if (value == nullptr && streams.sockets) {
    entry.kind = LineEntry::Kind::kStdio;
    entry.origin += "; standard input and output are sockets: stdio";
  } else if (NamesConsoleTerminal(entry, streams)) {
    entry.kind = LineEntry::Kind::kStdio;
    entry.origin += ", the console's own terminal: stdio";
  }
  return entry;
}

}  // namespace

LineEntry ParseLineEntry(const char* value, int port) {
  LineEntry entry;
  const std::string name = VariableName(port);
  if (value == nullptr) {
    entry.origin = name + " is not set";
    return entry;
  }
  entry.origin = name + "=" + value;
  std::string_view text(value);
  // The options come off the end, each once, in whichever order they stand.
  for (bool more = true; more;) {
    more = false;
    for (auto [option, flag] : {std::pair{kUtf8Option, &entry.utf8},
                                std::pair{kTelnetOption, &entry.telnet}}) {
      if (!*flag && text.ends_with(option)) {
        *flag = true;
        text.remove_suffix(option.size());
        more = true;
      }
    }
  }
  if (text == "stdio") {
    entry.kind = LineEntry::Kind::kStdio;
  } else if (text.starts_with("fd:")) {
    if (ParseDescriptor(text.substr(3), entry.fd))
      entry.kind = LineEntry::Kind::kDescriptor;
    else
      entry.origin += " names no descriptor";
  } else if (!text.empty()) {
    entry.kind = LineEntry::Kind::kDevice;
    entry.path = std::string(text);
  } else {
    entry.origin += " names no line";
  }
  return entry;
}

LineEntry LookUpLine(int port) { return Resolve(port, StandardStreams()); }

LineTable ReadLineTable() {
  const StandardStreams streams;
  LineTable table;
  for (int port = 0; port < kLinePorts; ++port) table[port] = Resolve(port, streams);
  return table;
}

bool AnyLineIsStdio() {
  for (const LineEntry& entry : ReadLineTable())
    if (entry.kind == LineEntry::Kind::kStdio) return true;
  return false;
}

}  // namespace nodeguard::host
