#include "platform/line_setup.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/base/modem_lines.h"
#include "platform/base/own_description.h"
#include "platform/base/system_calls.h"
#include "platform/base/tcp_connect.h"
#include "platform/host_wait.h"

namespace nodeguard::host {
namespace {

bool SameTerminal(int a, int b) {
  struct stat first {}, second {};
  return Sys().Fstat(a, &first) == 0 && Sys().Fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

bool Readable(int flags) { return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY; }
bool Writable(int flags) { return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY; }

// A line is a terminal, a socket or a pipe. A regular file, a directory or a
// disk named in the line table by mistake is never written to.
bool CanBeALine(mode_t mode) { return S_ISCHR(mode) || S_ISSOCK(mode) || S_ISFIFO(mode); }

// What kind of file a line's descriptor or path is, for the sysop; empty when it can be a line.
std::string NotALine(mode_t mode) {
  if (CanBeALine(mode)) return {};
  if (S_ISREG(mode)) return "a regular file, not a line";
  if (S_ISDIR(mode)) return "a directory, not a line";
  return "a disk, not a line";
}

std::string SystemError(int error) { return std::strerror(error); }

bool Refuse(std::string& failure, std::string why) {
  failure = std::move(why);
  return false;
}

// One direction of a handed-over descriptor: a socket as it is, anything else
// through a description of the driver's own where there is one.
LineFd HandedOver(int fd, bool socket, int access, UniqueFd& own) {
  if (socket) return LineFd{fd, true, false};
  own = OwnDescription(fd, access, ActOnInterruption);
  if (own) return LineFd{own.Get(), false, true};
  return LineFd{fd, false, false};
}

bool SetUpDevice(const std::string& path, LineEnds& ends, std::string& failure) {
  struct stat info {};
  if (Sys().FstatAt(AT_FDCWD, path.c_str(), &info, 0) != 0) return Refuse(failure, SystemError(errno));
  if (const std::string kind = NotALine(info.st_mode); !kind.empty()) return Refuse(failure, kind);
  // O_NONBLOCK: the open must not wait for carrier, and no read or write of the
  // line ever blocks. O_NOCTTY: the caller's line never becomes this program's
  // controlling terminal.
  ends.device.Reset(RetryAfterSignal(ActOnInterruption, [&] {
    return Sys().OpenAt(AT_FDCWD, path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  }));
  if (!ends.device) return Refuse(failure, "cannot open it: " + SystemError(errno));
  if (Sys().Fstat(ends.device.Get(), &info) != 0) return Refuse(failure, SystemError(errno));
  if (const std::string kind = NotALine(info.st_mode); !kind.empty()) return Refuse(failure, kind);
  ends.in = ends.out = LineFd{ends.device.Get(), false, true};
  ends.controlIn = ends.controlOut = ends.device.Get();
  return true;
}

// Looks at one descriptor handed over as (part of) a line.
bool CheckHandedOver(int fd, int access, const char* what, bool& socket, std::string& failure) {
  const int flags = Sys().Fcntl(fd, F_GETFL, 0);
  if (flags < 0) return Refuse(failure, std::string(what) + " is not open");
  if ((access != O_WRONLY && !Readable(flags)) || (access != O_RDONLY && !Writable(flags)))
    return Refuse(failure,
                  std::string(what) + (access == O_RDWR     ? " is not open for reading and writing"
                                       : access == O_RDONLY ? " is not open for reading"
                                                            : " is not open for writing"));
  struct stat info {};
  if (Sys().Fstat(fd, &info) != 0)
    return Refuse(failure, std::string(what) + ": " + SystemError(errno));
  if (const std::string kind = NotALine(info.st_mode); !kind.empty())
    return Refuse(failure, std::string(what) + " is " + kind);
  socket = S_ISSOCK(info.st_mode);
  return true;
}

bool SetUpTcp(const LineEntry& entry, LineEnds& ends, std::string& failure) {
  std::string why;
  ends.connection = ConnectTcp(entry.path, entry.tcpPort, kTcpConnectMs, ActOnInterruption, why);
  if (!ends.connection) return Refuse(failure, "cannot connect: " + why);
  ends.in = ends.out = LineFd{ends.connection.Get(), true, false};
  return true;
}

bool SetUpDescriptor(int fd, LineEnds& ends, std::string& failure) {
  bool socket = false;
  if (!CheckHandedOver(fd, O_RDWR, "the descriptor", socket, failure)) return false;
  ends.in = ends.out = HandedOver(fd, socket, O_RDWR, ends.ownIn);
  ends.controlIn = ends.controlOut = fd;
  return true;
}

bool SetUpStdio(LineEnds& ends, std::string& failure) {
  bool inSocket = false, outSocket = false;
  if (!CheckHandedOver(0, O_RDONLY, "standard input", inSocket, failure) ||
      !CheckHandedOver(1, O_WRONLY, "standard output", outSocket, failure))
    return false;
  ends.in = HandedOver(0, inSocket, O_RDONLY, ends.ownIn);
  ends.out = HandedOver(1, outSocket, O_WRONLY, ends.ownOut);
  ends.controlIn = 0;
  ends.controlOut = 1;
  return true;
}

// The terminals' modem lines are known before either is set raw, so that a fault
// in between gives each back as the release would.
bool TakeTerminals(LineEnds& ends) {
  const bool takeIn = Sys().IsATty(ends.controlIn);
  const bool takeOut = ends.controlOut != ends.controlIn && Sys().IsATty(ends.controlOut) &&
                       !SameTerminal(ends.controlIn, ends.controlOut);
  ends.modemLines = (takeIn && HasModemLines(ends.controlIn)) ||
                    (takeOut && HasModemLines(ends.controlOut));
  const bool keepDtrUp = KeepsDtrUp(ends);
  if (takeIn && !ends.inMode.Take(ends.controlIn, keepDtrUp)) return false;
  if (takeOut && !ends.outMode.Take(ends.controlOut, keepDtrUp)) return false;
  return true;
}

}  // namespace

bool KeepsDtrUp(const LineEnds& ends) { return static_cast<bool>(ends.device) || ends.modemLines; }

bool SetUpLine(const LineEntry& entry, LineEnds& ends, std::string& failure) {
  switch (entry.kind) {
    case LineEntry::Kind::kNone:
      return false;
    case LineEntry::Kind::kDevice:
      if (!SetUpDevice(entry.path, ends, failure)) return false;
      break;
    case LineEntry::Kind::kDescriptor:
      if (!SetUpDescriptor(entry.fd, ends, failure)) return false;
      break;
    case LineEntry::Kind::kStdio:
      if (!SetUpStdio(ends, failure)) return false;
      break;
    case LineEntry::Kind::kTcp:
      return SetUpTcp(entry, ends, failure);
  }
  if (!TakeTerminals(ends))
    return Refuse(failure, "its terminal settings cannot be set: " + SystemError(errno));
  return true;
}

}  // namespace nodeguard::host
