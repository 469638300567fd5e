#pragma once
// The host's system calls behind files, lines and waits, in one table. The layer
// makes each of these calls through Sys(), so that a unit test can put a fake in
// force and make a call fail as a faulty machine would (EINTR, a short write,
// EAGAIN, ENOSPC, a signal in the middle of a wait) without the machine fault.

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace nodeguard::host {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int OpenAt(int directoryFd, const char* path, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* buffer, std::size_t count);
  virtual ssize_t Write(int fd, const void* bytes, std::size_t count);
  virtual ssize_t Send(int fd, const void* bytes, std::size_t count, int flags);
  virtual ssize_t Recv(int fd, void* buffer, std::size_t count, int flags);
  virtual int Close(int fd);
  virtual int Poll(pollfd* entries, nfds_t count, int timeoutMs);
  virtual int Fstat(int fd, struct stat* info);
  virtual int FstatAt(int directoryFd, const char* path, struct stat* info, int flags);
  virtual ssize_t ReadLinkAt(int directoryFd, const char* path, char* buffer, std::size_t size);
  virtual int Ftruncate(int fd, off_t length);
  virtual int TcDrain(int fd);
  virtual int TcSetAttr(int fd, int when, const termios* settings);
};

// The table in force: the host's own unless a test has put another one in.
SystemCalls& Sys();

// Puts `calls` in force (null: the host's own again) and gives back the one
// that was; for tests.
SystemCalls* SetSystemCalls(SystemCalls* calls);

}  // namespace nodeguard::host
