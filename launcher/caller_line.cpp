#include "launcher/caller_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

bool SocketOrTerminal(int fd) {
  struct stat info {};
  return fd >= 0 && host::Sys().Fstat(fd, &info) == 0 &&
         (S_ISSOCK(info.st_mode) || (S_ISCHR(info.st_mode) && host::Sys().IsATty(fd) == 1));
}

}  // namespace

int CallerLineToWatch(std::optional<int> named) {
  if (named) return SocketOrTerminal(*named) ? *named : -1;
  return SocketOrTerminal(STDIN_FILENO) ? STDIN_FILENO : -1;
}

}  // namespace nodeguard::launcher
