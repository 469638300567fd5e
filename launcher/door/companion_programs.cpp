/*
 * Works out which command to run for a companion program: one set in the environment wins, then an
 * executable beside lockdoor's own binary, then the bare name, left to a PATH search.
 */
#include "launcher/door/companion_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/base/system_calls.h"

namespace nodeguard::launcher {

std::string CommandFrom(std::string_view given, std::string_view startDir) {
  // With startDir "/srv", "bin/x" becomes "/srv/bin/x", while "x" and "/bin/x" stay as they are.
  if (given.starts_with('/') || given.find('/') == std::string_view::npos) {
    return std::string(given);
  }
  std::string path(startDir);
  if (!path.ends_with('/')) path += '/';
  path += given;
  return path;
}

std::string CompanionCommand(std::string_view name, const char* fromEnvironment,
                             std::string_view ownDir, std::string_view startDir,
                             const std::function<bool(const std::string&)>& isExecutable) {
  // An empty variable counts as unset.
  if (fromEnvironment && fromEnvironment[0] != '\0') return CommandFrom(fromEnvironment, startDir);
  if (!ownDir.empty()) {
    std::string beside(ownDir);
    beside += '/';
    beside += name;
    if (isExecutable(beside)) return beside;
  }
  return std::string(name);
}

std::string OwnDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminating NUL, so the length n alone bounds the string.
  const ssize_t n = host::Sys().ReadLinkAt(AT_FDCWD, "/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string own(path, static_cast<std::size_t>(n));
  const std::size_t slash = own.rfind('/');
  return slash == std::string::npos ? std::string() : own.substr(0, slash);
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // Directories usually carry the execute bit too, so X_OK alone would accept them.
  return host::Sys().FstatAt(AT_FDCWD, path.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode) &&
         host::Sys().FaccessAt(AT_FDCWD, path.c_str(), X_OK, 0) == 0;
}

}  // namespace nodeguard::launcher
