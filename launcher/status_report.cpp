/*
 * Looks at one door's directory and reports who holds its lock. RunStatus opens the directory once
 * and hands the descriptor to LookAtLock, which fills in the lock file's existence, the holder and
 * the record, and then, if no problem came up, to LookAtMarker. FormatStatus turns the gathered
 * StatusFacts into text, StatusExitCode into a code. A non-empty problem means the state is
 * unknown: it reduces the report to one line and sends it to standard error. Holder and record are
 * found separately, so a local holder's record is matched by process number before its fields are
 * shown.
 */
#include "launcher/status_report.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "launcher/door_lock.h"
#include "launcher/door_marker.h"
#include "launcher/exit_codes.h"
#include "launcher/lock_probe.h"
#include "launcher/messages.h"
#include "platform/cp437_glyphs.h"

namespace nodeguard::launcher {
namespace {

constexpr std::size_t kLabelWidth = 24;
// ReadSmallFile tests this before each read of up to 4096 bytes, so after short reads a text can
// end up to 4095 bytes above it.
constexpr std::size_t kMostRecordBytes = 64 * 1024;

// Text from a file other users may write, made safe to show on a terminal.
std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& ch : shown) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fall below
    // 0x20: the UTF-8 pair C3 A9 would turn into two question marks. As it is, they stay, and an
    // escape (0x1B) becomes one.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) ch = '?';
  }
  return shown;
}

void AddLine(std::string& report, std::string_view label, std::string_view value) {
  std::string line = "  ";
  line += label;
  line += ':';
  // Fills up to 24 characters but keeps at least one blank before the value, even after a label
  // too long for the column.
  line.resize(std::max(line.size() + 1, kLabelWidth), ' ');
  report += line;
  report += value;
  report += '\n';
}

// Leaves out what could not be learnt: process 412 with neither command nor user reads "process
// (process 412)".
std::string HolderText(const HolderProcess& holder) {
  if (holder.pid == 0) return "a process outside this system's view";
  std::string text = holder.command.empty() ? std::string("process") : holder.command;
  text += " (process " + std::to_string(holder.pid);
  if (!holder.user.empty()) text += ", user " + holder.user;
  return text + ")";
}

void AddMarker(std::string& report, const StatusFacts& facts, bool inUse) {
  if (facts.marker) {
    const std::string holder = Cp437TextToUtf8(facts.marker->holderName);
    const std::string bbs = Cp437TextToUtf8(facts.marker->bbsLine);
    if (inUse) {
      AddLine(report, "caller", holder);
      AddLine(report, "BBS", bbs);
    } else {
      AddLine(report, "marker left behind",
              holder + ", " + bbs + " (the next holder removes it)");
    }
  } else if (!facts.markerProblem.empty()) {
    AddLine(report, "marker", facts.markerProblem);
  } else if (inUse) {
    AddLine(report, "marker", "none");
  }
}

// A holder on another host is known by its record alone.
void AddHolderElsewhere(std::string& report, const StatusFacts& facts) {
  if (!facts.record) {
    AddLine(report, "holder", "a process on another host");
    AddLine(report, "record", facts.recordProblem.empty()
                                  ? "none from this holder (not a lockdoor, or the lock file is "
                                    "not writable for it)"
                                  : facts.recordProblem);
    return;
  }
  const LockRecord& record = *facts.record;
  std::string text = "lockdoor (process " + std::to_string(record.pid) + ")";
  text += record.host.empty() ? " on another host" : " on host " + Printable(record.host);
  AddLine(report, "holder", text);
  AddLine(report, "drop-file directory", Printable(record.dropDir));
  AddLine(report, "since", Printable(record.started));
}

void AddHolder(std::string& report, const StatusFacts& facts) {
  const HolderProcess& holder = *facts.holder;
  if (holder.elsewhere) {
    AddHolderElsewhere(report, facts);
    return;
  }
  AddLine(report, "holder", HolderText(holder));
  // The record is text in the lock file and can outlive its writer. If it names process 311 while
  // 412 holds the lock, its directory and time say nothing of 412, so only the mismatch is
  // reported.
  if (facts.record && facts.record->pid == holder.pid) {
    AddLine(report, "drop-file directory", Printable(facts.record->dropDir));
    AddLine(report, "since", Printable(facts.record->started));
  } else if (facts.record) {
    AddLine(report, "record", "left by process " + std::to_string(facts.record->pid) +
                                  ", which does not hold the lock");
  } else if (!facts.recordProblem.empty()) {
    AddLine(report, "record", facts.recordProblem);
  } else {
    AddLine(report, "record",
            "none from this holder (not a lockdoor, or the lock file is not writable for it)");
  }
}

// Returns nothing only when the open fails, and sets `error` only then; an empty file gives an
// empty text.
std::optional<std::string> ReadSmallFile(int dirFd, const char* name, int& error) {
  // O_NONBLOCK keeps the open from waiting for a writer should the name be a FIFO, and O_NOFOLLOW
  // makes it fail on a symbolic link.
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  // An interrupted read is tried again; the size is tested first, so a file that keeps growing
  // cannot hold the loop.
  while (text.size() < kMostRecordBytes &&
         ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The process may end at any moment, so each part is optional: what can no longer be read stays
// empty, and HolderText copes with that. Process 0 has no /proc entry to look up.
HolderProcess DescribeProcess(pid_t pid) {
  HolderProcess holder{pid, {}, {}};
  if (pid == 0) return holder;
  const std::string proc = "/proc/" + std::to_string(pid);
  int error = 0;
  if (auto comm = ReadSmallFile(AT_FDCWD, (proc + "/comm").c_str(), error)) {
    // The kernel ends comm with a line feed, which Printable would otherwise turn into a question
    // mark.
    if (comm->ends_with('\n')) comm->pop_back();
    holder.command = Printable(*comm);
  }
  struct stat info {};
  if (::stat(proc.c_str(), &info) == 0) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    // A result of 0 with `found` null means that no such user exists; then, or when the lookup
    // fails, the number stands in for the name.
    if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
      holder.user = found->pw_name;
    } else {
      holder.user = std::to_string(info.st_uid);
    }
  }
  return holder;
}

// What the lock file says: whether it exists, who holds it, its record.
void LookAtLock(int dirFd, StatusFacts& facts) {
  const std::string name(kLockName);
  struct stat info {};
  if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // No lock file is an ordinary answer, not a problem: lockFileExists stays false and the report
    // says that no node has used the door yet.
    if (errno != ENOENT) facts.problem = name + ": " + ErrorText(errno);
    return;
  }
  // Seen only because AT_SYMLINK_NOFOLLOW makes fstatat describe the link itself; otherwise the
  // lock of the link's target would be looked up.
  if (S_ISLNK(info.st_mode)) {
    facts.problem = name + " is a symbolic link";
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    facts.problem = name + " is not a regular file";
    return;
  }
  facts.lockFileExists = true;
  const auto locks = ReadProcLocks();
  if (!locks) {
    facts.problem = "cannot read /proc/locks: " + ErrorText(errno);
    return;
  }
  // /proc/locks names files by device and inode rather than by path, so these three numbers are
  // the key for the search.
  const LockedFile file{::major(info.st_dev), ::minor(info.st_dev),
                        static_cast<unsigned long long>(info.st_ino)};
  if (const auto holder = FindFlockHolder(*locks, file)) {
    facts.holder = DescribeProcess(holder->pid);
  } else {
    // On NFS only the server can tell of a holder on another host; on a local file
    // system a byte-range lock is no door's lock.
    const LockProbe probe = ProbeLock(dirFd, name.c_str());
    // The probe's answer counts on a network file system only. On a local one, no entry found in
    // the table means that the door is free, whatever the probe says.
    if (probe.networked && probe.answer == LockProbe::Answer::kHeld) {
      facts.holder = HolderProcess{};
      facts.holder->elsewhere = true;
    } else if (probe.networked && probe.answer == LockProbe::Answer::kUnknown) {
      facts.problem = probe.problem;
      return;
    }
  }
  int error = 0;
  // Read last and whether or not the door is held. A failure here goes into recordProblem, not
  // problem, because the door's state is already known.
  if (const auto text = ReadSmallFile(dirFd, name.c_str(), error)) {
    facts.record = ParseLockRecord(*text);
  } else {
    facts.recordProblem = "not readable here: " + ErrorText(error);
  }
}

// In any state other than these two both fields stay empty, which the report shows as "none" for a
// door in use and leaves out for a free one.
void LookAtMarker(int dirFd, StatusFacts& facts) {
  const MarkerSnapshot marker = TakeMarkerSnapshot(dirFd);
  if (marker.state == MarkerState::kRead) {
    facts.marker = ReadMarkerFields(marker.bytes);
  } else if (marker.state == MarkerState::kRefused) {
    facts.markerProblem = Printable(marker.problem);
  }
}

}  // namespace

std::string FormatStatus(const StatusFacts& facts) {
  // The problem outranks the holder here and in StatusExitCode, so the two cannot disagree.
  if (!facts.problem.empty()) {
    return facts.doorDir + ": cannot tell whether the door is in use: " + facts.problem + "\n";
  }
  std::string report = facts.doorDir;
  if (facts.holder) {
    report += ": in use\n";
    AddHolder(report, facts);
    AddMarker(report, facts, true);
    return report;
  }
  report += facts.lockFileExists ? ": free\n" : ": free (no node has used it yet)\n";
  AddMarker(report, facts, false);
  return report;
}

int StatusExitCode(const StatusFacts& facts) {
  if (!facts.problem.empty()) return kStatusUnknown;
  return facts.holder ? kStatusHeld : kStatusFree;
}

int RunStatus(const StatusRequest& request) {
  StatusFacts facts;
  facts.doorDir = request.doorDir;
  const int dirFd = ::open(request.doorDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    facts.problem = ErrorText(errno);
  } else {
    LookAtLock(dirFd, facts);
    // Skipped after a problem, since the one-line report has no place for a marker.
    if (facts.problem.empty()) LookAtMarker(dirFd, facts);
    ::close(dirFd);
  }
  const std::string report = FormatStatus(facts);
  if (facts.problem.empty()) {
    std::fwrite(report.data(), 1, report.size(), stdout);
  } else {
    std::fwrite(report.data(), 1, report.size(), stderr);
  }
  return StatusExitCode(facts);
}

}  // namespace nodeguard::launcher
