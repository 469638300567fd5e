/*
 * Finds out whether a descriptor is on NFS and how that mount waits, leases and gets replies.
 * NfsMountOf goes from the descriptor's device number to its line in mountinfo, reads the waits
 * from the options there, and uses the mount point found to look up the lease in mountstats.
 * RepliesNow searches the same statistics by mount point. The parsers work on text handed to them;
 * only these two functions read /proc, afresh on each call.
 */
#include "launcher/base/mount_facts.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <vector>

#include "common/split_runs.h"
#include "launcher/base/proc_file.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

// The f_type that statfs reports for NFS, whatever the protocol version.
constexpr long kNfsMagic = 0x6969;

// The mount table and its statistics: a few KiB a mount, far more mounts than a
// host has.
constexpr std::size_t kMostMountBytes = 16 * 1024 * 1024;

// A whole number at the start of `digits`, ended by the text's end or one of `ends`.
std::optional<long> LeadingNumber(std::string_view digits, std::string_view ends) {
  // from_chars accepts a minus sign, hence the check for a negative value; a number too large for
  // a long is an error and gives nothing. With `ends` ", ", "15,lease_expired=0" gives 15; with
  // `ends` empty the digits must fill the whole text, so "600x" gives nothing.
  long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end == digits.data() || value < 0) return std::nullopt;
  if (end != digits.data() + digits.size() && ends.find(*end) == std::string_view::npos)
    return std::nullopt;
  return value;
}

// Calls `each` with every comma-separated option of a mount's options.
template <class Each>
void ForEachOption(std::string_view options, Each each) {
  // Without a comma, substr takes all that is left, which is the last option. Empty text makes no
  // call, but two commas in a row pass on an empty option.
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    each(options.substr(0, comma));
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
}

}  // namespace

// A failed call counts as not on NFS here and as perhaps on NFS in MayBeOnNfs; choose by which
// answer does less harm when the file system cannot be told.
bool OnNfs(int fd) {
  struct statfs where {};
  return host::Sys().Fstatfs(fd, &where) == 0 && where.f_type == kNfsMagic;
}

bool MayBeOnNfs(int fd) {
  struct statfs where {};
  return host::Sys().Fstatfs(fd, &where) != 0 || where.f_type == kNfsMagic;
}

// The first line with the device number wins, so where one file system is mounted at several
// points the entry names the first listed.
std::optional<MountEntry> MountEntryOf(std::string_view mountInfo, unsigned major,
                                       unsigned minor) {
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  std::optional<MountEntry> entry;
  // id parent major:minor root mount-point options [optional fields...] - type source
  // super-options
  ForEachLine(mountInfo, [&](std::string_view line) {
    const std::vector<std::string_view> fields = LineFields(line);
    if (fields.size() < 5 || fields[2] != device) return true;
    entry.emplace();
    entry->point = std::string(fields[4]);
    // The number of optional fields varies, so type and options are counted from the lone "-". In
    // "36 25 0:45 / /doors rw shared:7 - nfs4 srv:/d rw,soft" it is field 7, the type is field 8
    // and the options are field 10. A line cut short leaves them empty.
    for (std::size_t at = 5; at < fields.size(); ++at) {
      if (fields[at] != "-") continue;
      if (at + 1 < fields.size()) entry->type = std::string(fields[at + 1]);
      if (at + 3 < fields.size()) entry->options = std::string(fields[at + 3]);
      break;
    }
    return false;
  });
  return entry;
}

std::optional<std::chrono::milliseconds> NfsWaits::GiveUpAfter() const {
  if (!soft) return std::nullopt;
  // The first sending counts as well as the repeats: 5 seconds with 2 retransmissions give 5 * 3 =
  // 15 seconds.
  return timeout * (retransmissions + 1);
}

// A later option overrides an earlier one, and a missing or malformed one leaves the default of
// NfsWaits.
NfsWaits NfsWaitsOf(std::string_view options) {
  NfsWaits waits;
  ForEachOption(options, [&](std::string_view option) {
    if (option == "soft" || option == "softerr") {
      waits.soft = true;
    } else if (option == "hard") {
      waits.soft = false;
    } else if (option.starts_with("timeo=")) {
      // The option counts tenths of a second, so timeo=600 is 60000 ms. Zero is refused here, but
      // allowed for retrans, where it means a single sending.
      if (const auto tenths = LeadingNumber(option.substr(6), ""); tenths && *tenths > 0)
        waits.timeout = std::chrono::milliseconds(*tenths * 100);
    } else if (option.starts_with("retrans=")) {
      if (const auto count = LeadingNumber(option.substr(8), "")) waits.retransmissions = *count;
    }
  });
  return waits;
}

namespace {

// Calls `each` with the fields of every line of the mount's own part of the
// statistics, after its "device ... mounted on POINT ..." line; `each` gives false to
// stop.
template <class Each>
void ForEachStatsLine(std::string_view mountStats, std::string_view mountPoint, Each each) {
  // Set anew at each "device" line, so the lines of other mounts are passed over.
  bool inMount = false;
  ForEachLine(mountStats, [&](std::string_view line) {
    const std::vector<std::string_view> fields = LineFields(line);
    if (!fields.empty() && fields[0] == "device") {
      inMount = fields.size() >= 5 && fields[2] == "mounted" && fields[3] == "on" &&
                fields[4] == mountPoint;
      return true;
    }
    // True goes on to the next line. `each` is called only with at least one field, so it may read
    // fields[0] unchecked.
    return !inMount || fields.empty() || each(line, fields);
  });
}

}  // namespace

std::optional<std::chrono::seconds> LeaseOf(std::string_view mountStats,
                                            std::string_view mountPoint) {
  std::optional<std::chrono::seconds> lease;
  // "nfsv4: ...,lease_time=15,lease_expired=0"
  ForEachStatsLine(mountStats, mountPoint,
                   [&](std::string_view line, const std::vector<std::string_view>& fields) {
                     if (fields[0] != "nfsv4:") return true;
                     constexpr std::string_view kKey = "lease_time=";
                     const std::size_t at = line.find(kKey);
                     // The search ends at the mount's first "nfsv4:" line, whether or not it holds
                     // a usable lease time.
                     if (at == std::string_view::npos) return false;
                     if (const auto seconds = LeadingNumber(line.substr(at + kKey.size()), ", ");
                         seconds && *seconds > 0)
                       lease = std::chrono::seconds(*seconds);
                     return false;
                   });
  return lease;
}

std::optional<std::uint64_t> RepliesOf(std::string_view mountStats, std::string_view mountPoint) {
  std::optional<std::uint64_t> replies;
  // "xprt: tcp PORT BINDS CONNECTS CONNECT-TIME IDLE SENDS RECVS ..."
  ForEachStatsLine(mountStats, mountPoint,
                   [&](std::string_view, const std::vector<std::string_view>& fields) {
                     if (fields[0] != "xprt:") return true;
                     // Counting "xprt:" as field 0, RECVS is field 8. Only the mount's first
                     // "xprt:" line is looked at, and one for another transport than tcp gives
                     // nothing.
                     if (fields.size() > 8 && fields[1] == "tcp")
                       replies = WholeNumber<std::uint64_t>(fields[8]);
                     return false;
                   });
  return replies;
}

std::optional<std::uint64_t> RepliesNow(std::string_view mountPoint) {
  if (mountPoint.empty()) return std::nullopt;
  const auto mountStats = ReadProcFile("/proc/self/mountstats", kMostMountBytes);
  if (!mountStats) return std::nullopt;
  return RepliesOf(*mountStats, mountPoint);
}

std::optional<NfsMount> NfsMountOf(int fd) {
  struct stat info {};
  if (!OnNfs(fd) || host::Sys().Fstat(fd, &info) != 0) return std::nullopt;
  const auto mountInfo = ReadProcFile("/proc/self/mountinfo", kMostMountBytes);
  if (!mountInfo) return std::nullopt;
  const auto entry = MountEntryOf(*mountInfo, ::major(info.st_dev), ::minor(info.st_dev));
  // An entry whose type could not be read is refused here too, as its type is empty.
  if (!entry || !entry->type.starts_with("nfs")) return std::nullopt;
  NfsMount mount;
  mount.point = entry->point;
  mount.version4 = entry->type == "nfs4";
  mount.waits = NfsWaitsOf(entry->options);
  // Without readable statistics the mount is still returned, only with no lease set from them.
  if (mount.version4) {
    if (const auto mountStats = ReadProcFile("/proc/self/mountstats", kMostMountBytes))
      mount.lease = LeaseOf(*mountStats, mount.point);
  }
  return mount;
}

}  // namespace nodeguard::launcher
