#include "launcher/status_report.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "launcher/door_lock.h"
#include "launcher/door_marker.h"
#include "launcher/exit_codes.h"
#include "launcher/messages.h"
#include "platform/base/cp437_glyphs.h"
#include "platform/base/printable_text.h"
#include "platform/base/read_write_all.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

using host::PrintableText;
using host::RetryAtOnce;
using host::Sys;

constexpr std::size_t kLabelWidth = 24;
constexpr std::size_t kMostRecordBytes = 64 * 1024;

void AddLine(std::string& report, std::string_view label, std::string_view value) {
  std::string line = "  ";
  line += label;
  line += ':';
  line.resize(std::max(line.size() + 1, kLabelWidth), ' ');
  report += line;
  report += value;
  report += '\n';
}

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

void AddHolder(std::string& report, const StatusFacts& facts) {
  const HolderProcess& holder = *facts.holder;
  AddLine(report, "holder", HolderText(holder));
  if (facts.record && facts.record->pid == holder.pid) {
    AddLine(report, "drop-file directory", PrintableText(facts.record->dropDir));
    AddLine(report, "since", PrintableText(facts.record->started));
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

// The first bytes of a file that other users may write; nothing, with the errno in
// `error`, when it cannot be opened.
std::optional<std::string> ReadSmallFile(int dirFd, const char* name, int& error) {
  const host::UniqueFd fd(host::RetryAfterSignal(RetryAtOnce, [&] {
    return Sys().OpenAt(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  }));
  if (!fd) {
    error = errno;
    return std::nullopt;
  }
  // A read that fails part of the way leaves what came before it.
  return host::ReadAll(fd.Get(), kMostRecordBytes, RetryAtOnce).bytes;
}

HolderProcess DescribeProcess(pid_t pid) {
  HolderProcess holder{pid, {}, {}};
  if (pid == 0) return holder;
  const std::string proc = "/proc/" + std::to_string(pid);
  int error = 0;
  if (auto comm = ReadSmallFile(AT_FDCWD, (proc + "/comm").c_str(), error)) {
    if (comm->ends_with('\n')) comm->pop_back();
    holder.command = PrintableText(*comm);
  }
  struct stat info {};
  if (Sys().FstatAt(AT_FDCWD, proc.c_str(), &info, 0) == 0) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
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
  if (Sys().FstatAt(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) facts.problem = name + ": " + ErrorText(errno);
    return;
  }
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
  const LockedFile file{::major(info.st_dev), ::minor(info.st_dev),
                        static_cast<unsigned long long>(info.st_ino)};
  if (const auto holder = FindFlockHolder(*locks, file)) {
    facts.holder = DescribeProcess(holder->pid);
  }
  int error = 0;
  if (const auto text = ReadSmallFile(dirFd, name.c_str(), error)) {
    facts.record = ParseLockRecord(*text);
  } else {
    facts.recordProblem = "not readable here: " + ErrorText(error);
  }
}

void LookAtMarker(int dirFd, StatusFacts& facts) {
  const MarkerSnapshot marker = TakeMarkerSnapshot(dirFd);
  if (marker.state == MarkerState::kRead) {
    facts.marker = ReadMarkerFields(marker.bytes);
  } else if (marker.state == MarkerState::kRefused) {
    facts.markerProblem = PrintableText(marker.problem);
  }
}

}  // namespace

std::string FormatStatus(const StatusFacts& facts) {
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
  const host::UniqueFd dirFd(host::RetryAfterSignal(RetryAtOnce, [&] {
    return Sys().OpenAt(AT_FDCWD, request.doorDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  }));
  if (!dirFd) {
    facts.problem = ErrorText(errno);
  } else {
    LookAtLock(dirFd.Get(), facts);
    if (facts.problem.empty()) LookAtMarker(dirFd.Get(), facts);
  }
  // What cannot be told goes to standard error, like every other failure.
  host::WriteAll(facts.problem.empty() ? STDOUT_FILENO : STDERR_FILENO, FormatStatus(facts),
                 RetryAtOnce);
  return StatusExitCode(facts);
}

}  // namespace nodeguard::launcher
