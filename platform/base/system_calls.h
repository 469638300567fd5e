#pragma once
// The host's system calls behind files, lines, waits and processes, in one table.
// Every program of the package makes each of these calls through Sys(), so that a
// unit test can put a fake in force and make a call fail as a faulty machine would
// (EINTR, a short write, EAGAIN, ENOSPC, a signal in the middle of a wait, a child
// that cannot be started) without the machine fault.

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/timerfd.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

namespace nodeguard::host {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  // Files and directories.
  virtual int OpenAt(int directoryFd, const char* path, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* buffer, std::size_t count);
  virtual ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset);
  virtual ssize_t Write(int fd, const void* bytes, std::size_t count);
  virtual int Close(int fd);
  virtual int Fstat(int fd, struct stat* info);
  // stat and lstat: FstatAt from AT_FDCWD, with AT_SYMLINK_NOFOLLOW for lstat.
  virtual int FstatAt(int directoryFd, const char* path, struct stat* info, int flags);
  virtual ssize_t ReadLinkAt(int directoryFd, const char* path, char* buffer, std::size_t size);
  virtual int FaccessAt(int directoryFd, const char* path, int mode, int flags);
  virtual int Ftruncate(int fd, off_t length);
  virtual int Fdatasync(int fd);
  virtual off_t Lseek(int fd, off_t offset, int whence);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fcntl(int fd, int command, int argument);
  virtual int FcntlLock(int fd, int command, struct flock* lock);
  virtual int Fstatfs(int fd, struct statfs* info);
  // statx(2): with AT_STATX_FORCE_SYNC a network file system asks its server.
  virtual int Statx(int directoryFd, const char* path, int flags, unsigned mask,
                    struct statx* info);
  virtual int Flock(int fd, int operation);
  virtual int UnlinkAt(int directoryFd, const char* path, int flags);
  virtual char* MkdTemp(char* pattern);
  virtual int MkdirAt(int directoryFd, const char* path, mode_t mode);
  virtual int Chdir(const char* path);
  virtual DIR* FdOpenDir(int fd);
  virtual dirent* ReadDir(DIR* directory);
  virtual int CloseDir(DIR* directory);

  // Lines, sockets and terminals.
  virtual ssize_t Send(int fd, const void* bytes, std::size_t count, int flags);
  virtual int Socket(int domain, int type, int protocol);
  virtual int Connect(int fd, const sockaddr* address, socklen_t length);
  virtual int GetSockOpt(int fd, int level, int name, void* value, socklen_t* length);
  virtual ssize_t Recv(int fd, void* buffer, std::size_t count, int flags);
  virtual int Poll(pollfd* entries, nfds_t count, int timeoutMs);
  virtual int IsATty(int fd);
  virtual int TcGetAttr(int fd, termios* settings);
  virtual int TcDrain(int fd);
  virtual int TcSetAttr(int fd, int when, const termios* settings);
  virtual int TcFlush(int fd, int queue);
  // The terminal requests that take an int or a struct as their argument:
  // TIOCMGET (the modem lines), TIOCOUTQ (bytes not yet sent), TIOCGWINSZ.
  virtual int Ioctl(int fd, unsigned long request, void* argument);
  virtual pid_t TcGetPgrp(int fd);
  virtual int TcSetPgrp(int fd, pid_t group);

  // Processes and their signals.
  virtual int Pipe2(int ends[2], int flags);
  // A child process that runs body(argument) and ends with its return value. It
  // shares this process's memory, on a stack of its own, and this process waits
  // until the child has exec'd or ended (clone with CLONE_VM | CLONE_VFORK, as
  // posix_spawn starts a program): nothing of this process is copied for a child
  // that is to exec at once. Under the sanitizers it is a fork. -1 with errno when
  // no child could be made.
  virtual pid_t StartChild(int (*body)(void*), void* argument);
  virtual int ExecVp(const char* file, char* const argv[]);
  virtual pid_t WaitPid(pid_t pid, int* status, int options);
  virtual int Kill(pid_t pid, int signal);
  virtual int SetPgid(pid_t pid, pid_t group);
  virtual int Prctl(int option, unsigned long argument);
  virtual int SignalFd(int fd, const sigset_t* mask, int flags);

  // Timers.
  virtual int TimerFdCreate(int clock, int flags);
  virtual int TimerFdSetTime(int fd, int flags, const itimerspec* value, itimerspec* old);

  // A directory's changes as events (inotify).
  virtual int InotifyInit1(int flags);
  virtual int InotifyAddWatch(int fd, const char* path, std::uint32_t mask);
};

// The table in force: the host's own unless a test has put another one in.
SystemCalls& Sys();

// Puts `calls` in force (null: the host's own again) and gives back the one
// that was; for tests.
SystemCalls* SetSystemCalls(SystemCalls* calls);

}  // namespace nodeguard::host
