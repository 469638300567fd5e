#include "platform/line_table.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace nodeguard::host {
namespace {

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
  const char* value = std::getenv(LineVariableName(port).c_str());
  LineEntry entry = ParseLineEntry(value, port);
  if (value == nullptr && streams.sockets) {
    entry.kind = LineEntry::Kind::kStdio;
    entry.rule = LineEntry::Rule::kSocketsAreStdio;
    entry.origin += "; standard input and output are sockets: stdio";
  } else if (NamesConsoleTerminal(entry, streams)) {
    entry.kind = LineEntry::Kind::kStdio;
    entry.rule = LineEntry::Rule::kConsoleTerminal;
    entry.origin += ", the console's own terminal: stdio";
  }
  return entry;
}

}  // namespace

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
