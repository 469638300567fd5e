/*
 * Makes a directory with mkdtemp, writes new files into it and takes both away again when the
 * owning object is destroyed. The object's path and its list of created files drive the removal,
 * and an empty path means that there is nothing to remove.
 */
#include "launcher/private_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "launcher/messages.h"
#include "platform/base/read_write_all.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

using host::RetryAtOnce;
using host::Sys;

// These 16 characters count towards the argument limit of 66, so a $TMPDIR of at most 50 fits.
// mkdtemp replaces the X's in place, so the length checked is the final one.
constexpr std::string_view kPatternName = "/lockdoor.XXXXXX";

bool FitsArgument(std::string_view path) {
  if (path.size() > PrivateDirectory::kMostArgumentLength) return false;
  // Without the cast, a byte from 0x80 up would be negative where char is signed, and be refused
  // as a blank.
  for (const char ch : path)
    if (static_cast<unsigned char>(ch) <= 0x20) return false;
  return true;
}

std::string TemporaryBase(bool forArgument) {
  const char* tmpdir = std::getenv("TMPDIR");
  if (!tmpdir || tmpdir[0] != '/') return "/tmp";
  if (forArgument && !FitsArgument(std::string(tmpdir) + std::string(kPatternName))) return "/tmp";
  return tmpdir;
}

}  // namespace

std::optional<PrivateDirectory> PrivateDirectory::Create(std::string& problem, bool forArgument) {
  const std::string pattern = TemporaryBase(forArgument) + std::string(kPatternName);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!Sys().MkdTemp(name.data())) {
    problem = "cannot make a directory like " + pattern + ": " + ErrorText(errno);
    return std::nullopt;
  }
  return PrivateDirectory(std::string(name.data()));
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : path_(std::move(other.path_)), files_(std::move(other.files_)) {
  // A moved-from string need not be empty, and the other object's destructor would then remove the
  // directory this one now owns.
  other.path_.clear();
  other.files_.clear();
}

PrivateDirectory::~PrivateDirectory() { Remove(); }

int PrivateDirectory::WriteFile(std::string_view name, std::string_view bytes) {
  const std::string path = path_ + "/" + std::string(name);
  host::UniqueFd fd(host::RetryAfterSignal(RetryAtOnce, [&] {
    return Sys().OpenAt(AT_FDCWD, path.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (!fd) return errno;
  // Listed before the write, so that a file left half written is removed too; a name that already
  // existed never gets here.
  files_.emplace_back(name);
  int error = host::WriteAll(fd.Get(), bytes, RetryAtOnce).Errno();
  if (Sys().Close(fd.Release()) != 0 && error == 0) error = errno;
  return error;
}

void PrivateDirectory::Remove() {
  if (path_.empty()) return;
  // The files go first, because only an empty directory can be removed.
  for (const std::string& file : files_) Sys().UnlinkAt(AT_FDCWD, (path_ + "/" + file).c_str(), 0);
  if (Sys().UnlinkAt(AT_FDCWD, path_.c_str(), AT_REMOVEDIR) != 0) {
    Say("cannot remove " + path_ + ": " + ErrorText(errno));
  }
  path_.clear();
  files_.clear();
}

}  // namespace nodeguard::launcher
