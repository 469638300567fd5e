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

constexpr long kNfsMagic = 0x6969;

// The mount table and its statistics: a few KiB a mount, far more mounts than a
// host has.
constexpr std::size_t kMostMountBytes = 16 * 1024 * 1024;

}  // namespace

bool OnNfs(int fd) {
  struct statfs where {};
  return host::Sys().Fstatfs(fd, &where) == 0 && where.f_type == kNfsMagic;
}

std::optional<std::string> MountPointOf(std::string_view mountInfo, unsigned major,
                                        unsigned minor) {
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  std::optional<std::string> point;
  // id parent major:minor root mount-point options ...
  ForEachLine(mountInfo, [&](std::string_view line) {
    const std::vector<std::string_view> fields = LineFields(line);
    if (fields.size() >= 5 && fields[2] == device) {
      point = std::string(fields[4]);
      return false;
    }
    return true;
  });
  return point;
}

std::optional<std::chrono::seconds> LeaseOf(std::string_view mountStats,
                                            std::string_view mountPoint) {
  std::optional<std::chrono::seconds> lease;
  bool inMount = false;
  // "device SERVER:/PATH mounted on POINT with fstype nfs4 statvers=1.1", then its
  // lines, one of them "nfsv4: ...,lease_time=15,lease_expired=0".
  ForEachLine(mountStats, [&](std::string_view line) {
    const std::vector<std::string_view> fields = LineFields(line);
    if (!fields.empty() && fields[0] == "device") {
      inMount = fields.size() >= 5 && fields[2] == "mounted" && fields[3] == "on" &&
                fields[4] == mountPoint;
      return true;
    }
    if (!inMount || fields.empty() || fields[0] != "nfsv4:") return true;
    constexpr std::string_view kKey = "lease_time=";
    const std::size_t at = line.find(kKey);
    if (at == std::string_view::npos) return false;
    const std::string_view digits = line.substr(at + kKey.size());
    long seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                              seconds);
    if (error == std::errc() && end != digits.data() && seconds > 0 &&
        (end == digits.data() + digits.size() || *end == ',' || *end == ' ')) {
      lease = std::chrono::seconds(seconds);
    }
    return false;
  });
  return lease;
}

std::optional<std::chrono::seconds> LeaseOfDescriptor(int fd) {
  struct stat info {};
  if (host::Sys().Fstat(fd, &info) != 0) return std::nullopt;
  const auto mountInfo = ReadProcFile("/proc/self/mountinfo", kMostMountBytes);
  const auto mountStats = ReadProcFile("/proc/self/mountstats", kMostMountBytes);
  if (!mountInfo || !mountStats) return std::nullopt;
  const auto point = MountPointOf(*mountInfo, ::major(info.st_dev), ::minor(info.st_dev));
  if (!point) return std::nullopt;
  return LeaseOf(*mountStats, *point);
}

}  // namespace nodeguard::launcher
