/*
 * Each method hands its arguments unchanged to the C library function it is named after and
 * returns that result with errno as set, so callers deal with -1, short counts and EINTR
 * themselves. Sys() follows one pointer that SetSystemCalls moves: a swap counts from the next
 * Sys() on, while a reference taken earlier still means the old table.
 */
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nodeguard::host {
namespace {

SystemCalls hostCalls;
// Never null, as Sys() dereferences it unchecked. The table is not owned and must outlive its time
// in force.
SystemCalls* current = &hostCalls;

}  // namespace

int SystemCalls::OpenAt(int directoryFd, const char* path, int flags, mode_t mode) {
  return ::openat(directoryFd, path, flags, mode);
}

ssize_t SystemCalls::Read(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
}

ssize_t SystemCalls::Write(int fd, const void* bytes, std::size_t count) {
  return ::write(fd, bytes, count);
}

ssize_t SystemCalls::Send(int fd, const void* bytes, std::size_t count, int flags) {
  return ::send(fd, bytes, count, flags);
}

ssize_t SystemCalls::Recv(int fd, void* buffer, std::size_t count, int flags) {
  return ::recv(fd, buffer, count, flags);
}

int SystemCalls::Close(int fd) { return ::close(fd); }

int SystemCalls::Poll(pollfd* entries, nfds_t count, int timeoutMs) {
  return ::poll(entries, count, timeoutMs);
}

int SystemCalls::Fstat(int fd, struct stat* info) { return ::fstat(fd, info); }

int SystemCalls::FstatAt(int directoryFd, const char* path, struct stat* info, int flags) {
  return ::fstatat(directoryFd, path, info, flags);
}

ssize_t SystemCalls::ReadLinkAt(int directoryFd, const char* path, char* buffer,
                                std::size_t size) {
  return ::readlinkat(directoryFd, path, buffer, size);
}

int SystemCalls::Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int SystemCalls::TcDrain(int fd) { return ::tcdrain(fd); }

int SystemCalls::TcSetAttr(int fd, int when, const termios* settings) {
  return ::tcsetattr(fd, when, settings);
}

SystemCalls& Sys() { return *current; }

SystemCalls* SetSystemCalls(SystemCalls* calls) {
  // The host's own table is reported as null, so the result can be passed back to undo a swap: A
  // over the host's gives null, B over A gives A.
  SystemCalls* previous = current == &hostCalls ? nullptr : current;
  current = calls ? calls : &hostCalls;
  return previous;
}

}  // namespace nodeguard::host
