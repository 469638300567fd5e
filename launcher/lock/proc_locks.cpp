/*
 * Finds who holds a flock on one file in the text of /proc/locks. FindFlockHolder goes through the
 * lines, ParseFlockLine splits each into words, and ParseFileField reads the device and inode from
 * one of them. A line that does not parse is passed over and does not end the search.
 * ReadProcLocks only fetches the text, so the search itself works on any string.
 */
#include "launcher/lock/proc_locks.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "common/split_runs.h"
#include "launcher/base/proc_file.h"

namespace nodeguard::launcher {
namespace {

// "fe:00:10952887": major and minor in hex, the inode in decimal.
std::optional<LockedFile> ParseFileField(std::string_view field) {
  // For "fe:00:10952887" the colons are at 2 and 5, which gives major 0xfe = 254, minor 0 and
  // inode 10952887. Without a first colon the second search starts at npos and finds nothing, so
  // one test covers both.
  const std::size_t first = field.find(':');
  const std::size_t second = field.find(':', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  LockedFile file;
  const auto major = WholeNumber<unsigned>(field.substr(0, first), 16);
  const auto minor = WholeNumber<unsigned>(field.substr(first + 1, second - first - 1), 16);
  const auto inode = WholeNumber<unsigned long long>(field.substr(second + 1));
  if (!major || !minor || !inode) return std::nullopt;
  file.major = *major;
  file.minor = *minor;
  file.inode = *inode;
  return file;
}

struct LockEntry {
  LockedFile file;
  FlockHolder holder;
};

// One line of the list when it is a flock held (not waited for).
std::optional<LockEntry> ParseFlockLine(std::string_view line) {
  // A waiter's line has "->" as its second word, where a held lock has FLOCK, so the test on
  // words[1] drops it.
  const std::vector<std::string_view> words = LineFields(line);
  // number:, FLOCK, ADVISORY, WRITE or READ, pid, device:inode, start, end
  if (words.size() < 6 || words[1] != "FLOCK") return std::nullopt;
  LockEntry entry;
  const auto pid = WholeNumber<long>(words[4]);
  if (!pid) return std::nullopt;
  const auto file = ParseFileField(words[5]);
  if (!file) return std::nullopt;
  entry.file = *file;
  entry.holder.pid = *pid > 0 ? static_cast<pid_t>(*pid) : 0;
  entry.holder.exclusive = words[3] == "WRITE";
  return entry;
}

}  // namespace

std::optional<FlockHolder> FindFlockHolder(std::string_view procLocks, const LockedFile& file) {
  std::optional<FlockHolder> sameInode;
  std::optional<FlockHolder> same;
  ForEachLine(procLocks, [&](std::string_view line) {
    const auto entry = ParseFlockLine(line);
    if (!entry || entry->file.inode != file.inode) return true;
    if (entry->file.major == file.major && entry->file.minor == file.minor) {
      same = entry->holder;
      return false;
    }
    // The first entry on the same inode is kept as a fallback; an exact match further down still
    // wins over it.
    if (!sameInode) sameInode = entry->holder;
    return true;
  });
  return same ? same : sameInode;
}

std::optional<std::string> ReadProcLocks() { return ReadProcFile("/proc/locks", kMostProcLocksBytes); }

}  // namespace nodeguard::launcher
