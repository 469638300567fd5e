#include "platform/base/line_table.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <optional>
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

// A terminal answers for its settings; one that has hung up answers EIO.
bool IsTerminal(int fd, const struct stat& info) {
  if (!S_ISCHR(info.st_mode)) return false;
  if (Sys().IsATty(fd) == 1) return true;
  return errno == EIO;
}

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

// Why standard input and output make an unset port stdio, if they do.
std::optional<LineEntry::Rule> DefaultRule(const StandardStreams& streams, LineDefault rule) {
  using Kind = StandardStreams::Kind;
  if (streams.BothSockets()) return LineEntry::Rule::kSocketsAreStdio;
  if (rule != LineDefault::kCallersAreStdio || !streams.BothCallers()) return std::nullopt;
  if (streams.kinds[0] == Kind::kTerminal && streams.kinds[1] == Kind::kTerminal)
    return LineEntry::Rule::kTerminalIsStdio;
  return LineEntry::Rule::kTerminalAndSocketAreStdio;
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

LineEntry FromEnvironment(int port, const StandardStreams& streams) {
  const char* value = std::getenv(LineVariableName(port).c_str());
  return ResolveLine(ParseLineEntry(value, port), value == nullptr, streams,
                     LineDefault::kSocketsAreStdio);
}

}  // namespace

StandardStreams StandardStreams::OfThisProcess() {
  StandardStreams streams;
  for (const int fd : {0, 1}) {
    struct stat info {};
    if (Sys().Fstat(fd, &info) != 0) continue;
    if (S_ISSOCK(info.st_mode))
      streams.kinds[fd] = Kind::kSocket;
    else if (IsTerminal(fd, info))
      streams.kinds[fd] = Kind::kTerminal;
    streams.terminals[fd] = TerminalOf(fd, info);
    // A terminal answers with its session only to a process it is the
    // controlling terminal of.
    streams.controlling =
        streams.controlling || (streams.terminals[fd] != 0 && tcgetsid(fd) == getsid(0));
  }
  return streams;
}

LineEntry ResolveLine(LineEntry written, bool unset, const StandardStreams& streams,
                      LineDefault rule) {
  if (unset) {
    if (const auto why = DefaultRule(streams, rule)) {
      written.kind = LineEntry::Kind::kStdio;
      written.rule = *why;
      written.origin += "; " + LineWords(written);
    }
  } else if (NamesConsoleTerminal(written, streams)) {
    written.kind = LineEntry::Kind::kStdio;
    written.rule = LineEntry::Rule::kConsoleTerminal;
    written.origin += ", the console's own terminal: stdio";
  }
  return written;
}

LineEntry LookUpLine(int port) { return FromEnvironment(port, StandardStreams::OfThisProcess()); }

// Only the ports that have a variable are looked at one by one: every other
// port has no line, or stdio when standard input and output are sockets.
bool AnyLineIsStdio() {
  std::bitset<kLinePorts> set;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (const int port = PortOfVariable(*entry); port >= 0) set.set(static_cast<std::size_t>(port));
  const StandardStreams streams = StandardStreams::OfThisProcess();
  if (streams.BothSockets() && !set.all()) return true;
  for (int port = 0; port < kLinePorts; ++port)
    if (set.test(static_cast<std::size_t>(port)) &&
        FromEnvironment(port, streams).kind == LineEntry::Kind::kStdio)
      return true;
  return false;
}

}  // namespace nodeguard::host
