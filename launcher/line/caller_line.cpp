/*
 * Settles which line belongs to the caller and carries that choice through the start of a run.
 * ChooseCallerLine takes the first source that applies and resolves it into a CallerLine, which
 * LineProblem can then check against what the system has open. ConnectLine replaces a TCP entry
 * with the descriptor of a live connection, so code that runs after it deals with a descriptor.
 * The line's source and given text travel along unchanged, for use in messages.
 */
#include "launcher/line/caller_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/base/system_calls.h"
#include "platform/base/tcp_connect.h"

namespace nodeguard::launcher {
namespace {

using host::LineEntry;

std::string PortName(int port) { return "COM" + std::to_string(port); }

// `set` is false for a value that came from the environment, so `setting` stays empty there.
// Otherwise `setting` holds the entry as written, while `entry` holds it resolved against
// lockdoor's own streams.
CallerLine Chosen(int port, const LineEntry& written, bool set, std::string source,
                  std::string given, const host::StandardStreams& streams) {
  CallerLine line;
  line.port = port;
  line.source = std::move(source);
  line.given = std::move(given);
  if (set) line.setting = host::FormatLineEntry(written);
  line.entry = host::ResolveLine(written, false, streams, host::LineDefault::kCallersAreStdio);
  return line;
}

// What a path that is no line is, for the sysop.
std::optional<std::string> NotALine(const struct stat& info) {
  if (S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode))
    return std::nullopt;
  if (S_ISREG(info.st_mode)) return "a regular file, not a line";
  if (S_ISDIR(info.st_mode)) return "a directory, not a line";
  // A block device is what remains: the stat behind `info` followed symbolic links, so a link
  // itself never gets here.
  return "a disk, not a line";
}

// How a value names the line, for a message: "--line fd:9", "NODEGUARD_COM2=/dev/x".
std::string Named(const CallerLine& line) {
  return line.source == "--line" ? "--line " + line.given : line.source + "=" + line.given;
}

}  // namespace

std::string CallerLine::Words() const {
  if (port == 0) return "local operation";
  std::string words = host::LineWords(entry);
  if (words.empty()) words = "no line";
  if (!connectedTo.empty()) words += ", connected to " + connectedTo;
  if (!source.empty()) words += ", " + source;
  return PortName(port) + " (" + words + ")";
}

bool IsSocketOrTerminal(int fd) {
  struct stat info {};
  if (host::Sys().Fstat(fd, &info) != 0) return false;
  if (S_ISSOCK(info.st_mode)) return true;
  if (!S_ISCHR(info.st_mode)) return false;
  // A terminal that has hung up answers EIO for its settings.
  return host::Sys().IsATty(fd) == 1 || errno == EIO;
}

// A value from the option or the environment wins even if it names no line; there is no falling
// through to the next source, and LineProblem reports it. Ports count from 1 but the line table
// from 0, hence `port - 1`.
CallerLine ChooseCallerLine(int port, const std::optional<std::string>& option,
                            const char* environment, std::optional<long> handle,
                            const host::StandardStreams& streams,
                            const std::function<bool(int)>& isLine) {
  if (port == 0) {
    CallerLine local;
    local.port = 0;
    return local;
  }
  if (option)
    return Chosen(port, host::ParseLineEntry(option->c_str(), port - 1), true, "--line", *option,
                  streams);
  const std::string variable = host::LineVariableName(port - 1);
  if (environment)
    return Chosen(port, host::ParseLineEntry(environment, port - 1), false, variable, environment,
                  streams);
  // The range is checked before the cast: with a 64-bit long, 4294967296 would otherwise turn into
  // descriptor 0. A handle that fails a test here is passed over without a message, and the
  // default applies.
  if (handle && *handle >= 0 && *handle <= INT_MAX && isLine(static_cast<int>(*handle))) {
    LineEntry written;
    written.kind = LineEntry::Kind::kDescriptor;
    written.fd = static_cast<int>(*handle);
    return Chosen(port, written, true, "DOOR32.SYS line 2", host::FormatLineEntry(written),
                  streams);
  }
  CallerLine byDefault;
  byDefault.port = port;
  byDefault.entry = host::ResolveLine(host::ParseLineEntry(nullptr, port - 1), true, streams,
                                      host::LineDefault::kCallersAreStdio);
  // Here the resolved entry is written out, not the one parsed. When the default finds no line,
  // nothing is set.
  if (byDefault.entry.kind != LineEntry::Kind::kNone)
    byDefault.setting = host::FormatLineEntry(byDefault.entry);
  return byDefault;
}

std::optional<std::string> LineProblem(const CallerLine& line,
                                       const std::function<bool(int)>& isLine) {
  // The default has no source, so there is no value to blame for it.
  if (line.port == 0 || line.source.empty()) return std::nullopt;
  const std::string named = Named(line);
  switch (line.entry.kind) {
    case LineEntry::Kind::kNone:
      return named + " names no line (stdio, fd:N, tcp:HOST:PORT or a device, perhaps with "
                     ",utf8 and ,telnet)";
    case LineEntry::Kind::kStdio:
    case LineEntry::Kind::kTcp:
      return std::nullopt;
    case LineEntry::Kind::kDescriptor: {
      if (isLine(line.entry.fd)) return std::nullopt;
      struct stat info {};
      const std::string fd = std::to_string(line.entry.fd);
      // The descriptor has already been turned down; this only picks the wording, closed or open
      // on the wrong kind of thing.
      if (host::Sys().Fstat(line.entry.fd, &info) != 0)
        return named + ": descriptor " + fd + " is not open";
      return named + ": descriptor " + fd + " is neither a socket nor a terminal";
    }
    case LineEntry::Kind::kDevice: {
      struct stat info {};
      if (host::Sys().FstatAt(AT_FDCWD, line.entry.path.c_str(), &info, 0) != 0)
        return named + ": " + line.entry.path + ": " + std::strerror(errno);
      if (const auto what = NotALine(info)) return named + ": " + line.entry.path + " is " + *what;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

// True when descriptor `fd` is open on what standard error is on.
bool SameAsStandardError(int fd, const struct stat& error) {
  struct stat info {};
  if (host::Sys().Fstat(fd, &info) != 0) return false;
  // Terminals are compared by device number, since two different nodes can lead to the same
  // terminal. Anything else is compared by file system and inode.
  if (S_ISCHR(error.st_mode)) return S_ISCHR(info.st_mode) && info.st_rdev == error.st_rdev;
  return info.st_dev == error.st_dev && info.st_ino == error.st_ino;
}

}  // namespace

bool StandardErrorIsTheLine(const CallerLine& line) {
  if (line.port == 0) return false;
  struct stat error {};
  if (host::Sys().Fstat(STDERR_FILENO, &error) != 0) return false;
  // Standard error sent to a file or a pipe is not taken for the line, even if standard output
  // goes to the same place.
  if (!S_ISCHR(error.st_mode) && !S_ISSOCK(error.st_mode)) return false;
  switch (line.entry.kind) {
    case LineEntry::Kind::kStdio:
      // One match is enough, as input and output may be on different things.
      return SameAsStandardError(STDIN_FILENO, error) || SameAsStandardError(STDOUT_FILENO, error);
    case LineEntry::Kind::kDescriptor:
      return SameAsStandardError(line.entry.fd, error);
    case LineEntry::Kind::kDevice: {
      struct stat device {};
      // The path is looked up, not opened, so a serial line is left undisturbed and there is no
      // wait for carrier.
      return S_ISCHR(error.st_mode) &&
             host::Sys().FstatAt(AT_FDCWD, line.entry.path.c_str(), &device, 0) == 0 &&
             S_ISCHR(device.st_mode) && device.st_rdev == error.st_rdev;
    }
    default:
      return false;
  }
}

std::optional<CallerLine> ConnectLine(const CallerLine& line, host::UniqueFd& connection,
                                      std::string& problem) {
  if (line.port == 0 || line.entry.kind != LineEntry::Kind::kTcp) return line;
  LineEntry bare = line.entry;
  // The flags are dropped from the address shown in messages only; `line.entry` keeps them, and so
  // does the entry built from it below.
  bare.utf8 = bare.telnet = false;
  const std::string address = host::FormatLineEntry(bare);
  std::string why;
  connection = host::ConnectTcp(line.entry.path, line.entry.tcpPort, host::kTcpConnectMs,
                                host::RetryAtOnce, why);
  // Kept open across exec: lockbanr and the door are given it, as a BBS gives fd:N.
  if (connection && host::Sys().Fcntl(connection.Get(), F_SETFD, 0) != 0) {
    // Saved before Reset, whose close could change errno.
    why = std::strerror(errno);
    connection.Reset();
  }
  if (!connection) {
    problem = Named(line) + ": cannot connect to " + address + ": " + why;
    return std::nullopt;
  }
  CallerLine connected = line;
  connected.connectedTo = address;
  connected.entry.kind = LineEntry::Kind::kDescriptor;
  // Only the number is copied. `connection` still owns the descriptor and must outlive each use of
  // this line.
  connected.entry.fd = connection.Get();
  connected.entry.path.clear();
  connected.entry.tcpPort = 0;
  // Set even for a line that came from the environment, where Chosen left it empty: the variable
  // there still names the TCP port, not this descriptor.
  connected.setting = host::FormatLineEntry(connected.entry);
  return connected;
}

}  // namespace nodeguard::launcher
