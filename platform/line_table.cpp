#include "platform/line_table.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <bitset>
#include <cstdlib>
#include <string_view>

#include "platform/base/system_calls.h"

namespace nodeguard::host {
namespace {

// /dev/tty: the controlling terminal, whichever that is. Its own device number
// names no terminal.
const dev_t kControllingTerminal = makedev(5, 0);

// The terminal device a descriptor is on; 0 when it is none. A descriptor opened
// through /dev/tty is asked which terminal it is (TIOCGDEV).
dev_t TerminalOf(int fd, const struct stat& info) {
  if (!S_ISCHR(info.st_mode)) return 0;
  if (info.st_rdev != kControllingTerminal) return info.st_rdev;
  unsigned int device = 0;
  return Sys().Ioctl(fd, TIOCGDEV, &device) == 0 ? static_cast<dev_t>(device) : 0;
}

// What standard input and output are, looked at once for the whole table.
struct StandardStreams {
  bool sockets = true;          // both are sockets
  dev_t terminals[2] = {0, 0};  // the terminal each is on; 0 for none
  bool controlling = false;     // one of them is the controlling terminal

  StandardStreams() {
    for (const int fd : {0, 1}) {
      struct stat info {};
      const bool known = Sys().Fstat(fd, &info) == 0;
      sockets = sockets && known && S_ISSOCK(info.st_mode);
      if (known) terminals[fd] = TerminalOf(fd, info);
      // A terminal answers with its session only to a process it is the
      // controlling terminal of.
      controlling = controlling || (terminals[fd] != 0 && tcgetsid(fd) == getsid(0));
    }
  }
  bool IsConsoleTerminal(dev_t device) const {
    return device != 0 && (device == terminals[0] || device == terminals[1]);
  }
};

// By what the name opens, not by its spelling: a path is followed through its
// links (/dev/stdin, /dev/fd/N, /proc/self/fd/N are links to what the descriptor
// is), and /dev/tty is the console's terminal when that is the controlling one.
bool NamesConsoleTerminal(const LineEntry& entry, const StandardStreams& streams) {
  struct stat info {};
  switch (entry.kind) {
    case LineEntry::Kind::kDescriptor:
      return entry.fd == 0 || (Sys().Fstat(entry.fd, &info) == 0 &&
                               streams.IsConsoleTerminal(TerminalOf(entry.fd, info)));
    case LineEntry::Kind::kDevice:
      if (Sys().FstatAt(AT_FDCWD, entry.path.c_str(), &info, 0) != 0 || !S_ISCHR(info.st_mode))
        return false;
      if (info.st_rdev == kControllingTerminal) return streams.controlling;
      return streams.IsConsoleTerminal(info.st_rdev);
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

// The port whose table variable an environment entry ("NAME=value") sets:
// NODEGUARD_COM1 to NODEGUARD_COM256 as LineVariableName spells them; -1 for
// any other entry.
int PortOfVariable(std::string_view entry) {
  constexpr std::string_view kPrefix = "NODEGUARD_COM";
  if (!entry.starts_with(kPrefix)) return -1;
  const std::string_view rest = entry.substr(kPrefix.size(), entry.find('=') - kPrefix.size());
  if (rest.empty() || rest.size() > 3 || rest.front() == '0') return -1;
  int number = 0;
  for (const char digit : rest) {
    if (digit < '0' || digit > '9') return -1;
    number = number * 10 + (digit - '0');
  }
  return number <= kLinePorts ? number - 1 : -1;
}

}  // namespace

LineEntry LookUpLine(int port) { return Resolve(port, StandardStreams()); }

// Only the ports that have a variable are looked at one by one: every other
// port has no line, or stdio when standard input and output are sockets.
bool AnyLineIsStdio() {
  std::bitset<kLinePorts> set;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (const int port = PortOfVariable(*entry); port >= 0) set.set(static_cast<std::size_t>(port));
  const StandardStreams streams;
  if (streams.sockets && !set.all()) return true;
  for (int port = 0; port < kLinePorts; ++port)
    if (set.test(static_cast<std::size_t>(port)) &&
        Resolve(port, streams).kind == LineEntry::Kind::kStdio)
      return true;
  return false;
}

}  // namespace nodeguard::host
