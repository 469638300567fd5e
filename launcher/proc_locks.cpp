/*
 * Finds who holds a flock on a file from the text of /proc/locks. ReadProcLocks fetches that text
 * through ReadProcFile, and FindFlockHolder goes through it line by line, with ParseFlockLine
 * turning each line into a file and a holder or dropping it. Reading and searching share no state,
 * so the search works on any text it is given.
 */
#include "launcher/proc_locks.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "platform/base/read_write_all.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

// The words are views into `line` and last only as long as its text; a run of blanks separates
// like a single one.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = line.find(' ', start);
    words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    at = end == std::string_view::npos ? line.size() : end;
  }
  return words;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base) {
  // from_chars stops at the first character that is no digit, so the test of `end` is what refuses
  // "12x"; empty text is an error already.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// "fe:00:10952887": major and minor in hex, the inode in decimal.
std::optional<LockedFile> ParseFileField(std::string_view field) {
  const std::size_t first = field.find(':');
  const std::size_t second = field.find(':', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  LockedFile file;
  // In "fe:00:10952887" the colons are at 2 and 5, which gives major 254, minor 0 and inode
  // 10952887.
  if (!ParseNumber(field.substr(0, first), file.major, 16) ||
      !ParseNumber(field.substr(first + 1, second - first - 1), file.minor, 16) ||
      !ParseNumber(field.substr(second + 1), file.inode, 10)) {
    return std::nullopt;
  }
  return file;
}

struct LockEntry {
  LockedFile file;
  FlockHolder holder;
};

// One line of the list when it is a flock held (not waited for).
std::optional<LockEntry> ParseFlockLine(std::string_view line) {
  // A request still waiting has "->" as its second word, which pushes FLOCK to third place, so the
  // test below drops it.
  const std::vector<std::string_view> words = Words(line);
  // number:, FLOCK, ADVISORY, WRITE or READ, pid, device:inode, start, end
  if (words.size() < 6 || words[1] != "FLOCK") return std::nullopt;
  LockEntry entry;
  long pid = 0;
  if (!ParseNumber(words[4], pid, 10)) return std::nullopt;
  const auto file = ParseFileField(words[5]);
  if (!file) return std::nullopt;
  entry.file = *file;
  // A pid of zero or less is kept as 0: the lock is held, but the list names no process for it.
  entry.holder.pid = pid > 0 ? static_cast<pid_t>(pid) : 0;
  entry.holder.exclusive = words[3] == "WRITE";
  return entry;
}

}  // namespace

std::optional<FlockHolder> FindFlockHolder(std::string_view procLocks, const LockedFile& file) {
  std::optional<FlockHolder> sameInode;
  while (!procLocks.empty()) {
    const std::size_t end = procLocks.find('\n');
    const std::string_view line = procLocks.substr(0, end);
    procLocks = end == std::string_view::npos ? std::string_view() : procLocks.substr(end + 1);
    const auto entry = ParseFlockLine(line);
    if (!entry || entry->file.inode != file.inode) continue;
    if (entry->file.major == file.major && entry->file.minor == file.minor) return entry->holder;
    // The first entry with the right inode but another device is only a fallback: a later line
    // that matches in full still wins, and without one the answer rests on the inode alone.
    if (!sameInode) sameInode = entry->holder;
  }
  return sameInode;
}

std::optional<std::string> ReadProcLocks() { return ReadProcFile("/proc/locks", kMostProcLocksBytes); }

std::optional<std::string> ReadProcFile(const char* path, std::size_t most) {
  const host::UniqueFd fd(host::RetryAfterSignal(host::RetryAtOnce, [path] {
    return host::Sys().OpenAt(AT_FDCWD, path, O_RDONLY | O_CLOEXEC, 0);
  }));
  if (!fd) return std::nullopt;
  // One byte more than the limit tells a file that is too long.
  host::ReadAllResult read = host::ReadAll(fd.Get(), most + 1, host::RetryAtOnce);
  // Exactly `most` bytes pass; one more refuses the whole file, since a list cut short could lack
  // the holder's line.
  if (read.error != 0 || read.bytes.size() > most) {
    errno = read.error != 0 ? read.error : EFBIG;  // for the caller's message
    return std::nullopt;
  }
  return std::move(read.bytes);
}

}  // namespace nodeguard::launcher
