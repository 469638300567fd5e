/*
 * Hands the program's system calls to the C library through one replaceable object. Callers reach
 * it by Sys(), which follows a single pointer, and SetSystemCalls swaps what that pointer names.
 * The forwarding methods add no retry and no error handling: result and errno come back as the
 * library left them, so EINTR is the caller's to deal with. StartChild is the exception, with a
 * stack and an errno of its own to look after.
 */
#include "platform/base/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NODEGUARD_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
// The feature test sits in an #if of its own because a preprocessor without __has_feature could
// not parse it on the same line as defined().
#define NODEGUARD_UNDER_SANITIZER 1
#endif
#endif
#ifndef NODEGUARD_UNDER_SANITIZER
// Defined either way, so it must be tested by value with #if; an #ifdef would hold in every build.
#define NODEGUARD_UNDER_SANITIZER 0
#endif

namespace nodeguard::host {
namespace {

SystemCalls hostCalls;
// Never null, since SetSystemCalls turns null into &hostCalls; Sys() relies on that. It is a plain
// pointer without a lock, so swap it while no other thread makes calls.
SystemCalls* current = &hostCalls;

}  // namespace

// The mode counts only when the flags can create a file (O_CREAT, O_TMPFILE); otherwise 0 will do.
int SystemCalls::OpenAt(int directoryFd, const char* path, int flags, mode_t mode) {
  return ::openat(directoryFd, path, flags, mode);
}

ssize_t SystemCalls::Read(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
}

ssize_t SystemCalls::Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}

ssize_t SystemCalls::Write(int fd, const void* bytes, std::size_t count) {
  return ::write(fd, bytes, count);
}

// Not a call to repeat after EINTR: Linux has freed the descriptor by then, and a second close
// could hit one that another thread has just opened.
int SystemCalls::Close(int fd) { return ::close(fd); }

int SystemCalls::Fstat(int fd, struct stat* info) { return ::fstat(fd, info); }

int SystemCalls::FstatAt(int directoryFd, const char* path, struct stat* info, int flags) {
  return ::fstatat(directoryFd, path, info, flags);
}

// The target comes without a terminating null and is cut silently to `size`, so a result equal to
// `size` may be incomplete.
ssize_t SystemCalls::ReadLinkAt(int directoryFd, const char* path, char* buffer,
                                std::size_t size) {
  return ::readlinkat(directoryFd, path, buffer, size);
}

// Judges by the real user and group ids unless the flags hold AT_EACCESS.
int SystemCalls::FaccessAt(int directoryFd, const char* path, int mode, int flags) {
  return ::faccessat(directoryFd, path, mode, flags);
}

int SystemCalls::Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int SystemCalls::Fdatasync(int fd) { return ::fdatasync(fd); }

off_t SystemCalls::Lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

int SystemCalls::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int SystemCalls::Fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

// fcntl is variadic, which a typed virtual method is not; the commands that take a lock therefore
// have this overload-like twin of Fcntl.
int SystemCalls::FcntlLock(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}

int SystemCalls::Fstatfs(int fd, struct statfs* info) { return ::fstatfs(fd, info); }

int SystemCalls::Statx(int directoryFd, const char* path, int flags, unsigned mask,
                       struct statx* info) {
  return ::statx(directoryFd, path, flags, mask, info);
}

int SystemCalls::Flock(int fd, int operation) { return ::flock(fd, operation); }

int SystemCalls::UnlinkAt(int directoryFd, const char* path, int flags) {
  return ::unlinkat(directoryFd, path, flags);
}

// Rewrites the closing XXXXXX of `pattern` in place, so the argument must be a writable buffer,
// not a literal.
char* SystemCalls::MkdTemp(char* pattern) { return ::mkdtemp(pattern); }

int SystemCalls::MkdirAt(int directoryFd, const char* path, mode_t mode) {
  return ::mkdirat(directoryFd, path, mode);
}

int SystemCalls::Chdir(const char* path) { return ::chdir(path); }

// On success the stream owns `fd` and CloseDir closes it, so the caller must not close it as well;
// on failure it stays with the caller.
DIR* SystemCalls::FdOpenDir(int fd) { return ::fdopendir(fd); }

// Null means the end or an error alike; set errno to 0 beforehand to tell them apart.
dirent* SystemCalls::ReadDir(DIR* directory) { return ::readdir(directory); }

int SystemCalls::CloseDir(DIR* directory) { return ::closedir(directory); }

ssize_t SystemCalls::Send(int fd, const void* bytes, std::size_t count, int flags) {
  return ::send(fd, bytes, count, flags);
}

ssize_t SystemCalls::Recv(int fd, void* buffer, std::size_t count, int flags) {
  return ::recv(fd, buffer, count, flags);
}

int SystemCalls::Poll(pollfd* entries, nfds_t count, int timeoutMs) {
  return ::poll(entries, count, timeoutMs);
}

int SystemCalls::IsATty(int fd) { return ::isatty(fd); }

int SystemCalls::TcGetAttr(int fd, termios* settings) { return ::tcgetattr(fd, settings); }

int SystemCalls::TcDrain(int fd) { return ::tcdrain(fd); }

// Success means that at least one of the changes was made; read the settings back where every one
// matters.
int SystemCalls::TcSetAttr(int fd, int when, const termios* settings) {
  return ::tcsetattr(fd, when, settings);
}

int SystemCalls::TcFlush(int fd, int queue) { return ::tcflush(fd, queue); }

int SystemCalls::Ioctl(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument);
}

pid_t SystemCalls::TcGetPgrp(int fd) { return ::tcgetpgrp(fd); }

int SystemCalls::TcSetPgrp(int fd, pid_t group) { return ::tcsetpgrp(fd, group); }

int SystemCalls::Pipe2(int ends[2], int flags) { return ::pipe2(ends, flags); }

pid_t SystemCalls::StartChild(int (*body)(void*), void* argument) {
#if NODEGUARD_UNDER_SANITIZER
  // The sanitizers keep their own books of every stack: a child on one of its own
  // in this process's memory would be a stranger to them.
  const pid_t pid = ::fork();
  // _exit, not exit: the forked copy must not run the parent's exit handlers or flush its buffered
  // output a second time. Here what `body` writes to memory stays in the child, unlike in the
  // clone branch, so a result is better passed by exit status or descriptor.
  if (pid == 0) ::_exit(body(argument));
  return pid;
#else
  // Room for what a child does before exec: a few calls, and execvp's path search.
  constexpr std::size_t kStackBytes = 256 * 1024;
  void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return -1;
  // The stack grows downwards, so the child gets its upper end, `stack` + 262144. CLONE_VFORK
  // holds the calling thread until exec or exit, which keeps `argument` and the stack valid
  // meanwhile; SIGCHLD lets WaitPid collect the child as usual.
  const pid_t pid = ::clone(body, static_cast<char*>(stack) + kStackBytes,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, argument);
  // Saved because munmap may change errno, and the caller needs clone's own when `pid` is -1.
  const int error = errno;
  // The child has exec'd or ended by now: its stack is free again.
  ::munmap(stack, kStackBytes);
  errno = error;
  return pid;
#endif
}

// Returns only on failure; `argv` must end with a null pointer.
int SystemCalls::ExecVp(const char* file, char* const argv[]) { return ::execvp(file, argv); }

pid_t SystemCalls::WaitPid(pid_t pid, int* status, int options) {
  return ::waitpid(pid, status, options);
}

int SystemCalls::Kill(pid_t pid, int signal) { return ::kill(pid, signal); }

int SystemCalls::SetPgid(pid_t pid, pid_t group) { return ::setpgid(pid, group); }

int SystemCalls::Prctl(int option, unsigned long argument) { return ::prctl(option, argument); }

int SystemCalls::Socket(int domain, int type, int protocol) {
  return ::socket(domain, type, protocol);
}

int SystemCalls::Connect(int fd, const sockaddr* address, socklen_t length) {
  return ::connect(fd, address, length);
}

int SystemCalls::GetSockOpt(int fd, int level, int name, void* value, socklen_t* length) {
  return ::getsockopt(fd, level, name, value, length);
}

// An `fd` of -1 makes a new descriptor. The signals in `mask` must also be blocked, or they are
// still delivered the ordinary way.
int SystemCalls::SignalFd(int fd, const sigset_t* mask, int flags) {
  return ::signalfd(fd, mask, flags);
}

int SystemCalls::TimerFdCreate(int clock, int flags) { return ::timerfd_create(clock, flags); }

int SystemCalls::TimerFdSetTime(int fd, int flags, const itimerspec* value, itimerspec* old) {
  return ::timerfd_settime(fd, flags, value, old);
}

int SystemCalls::InotifyInit1(int flags) { return ::inotify_init1(flags); }

int SystemCalls::InotifyAddWatch(int fd, const char* path, std::uint32_t mask) {
  return ::inotify_add_watch(fd, path, mask);
}

SystemCalls& Sys() { return *current; }

SystemCalls* SetSystemCalls(SystemCalls* calls) {
  // The host's own table is reported as null, so the result can be passed straight back to restore
  // what was there, also when swaps are nested. The table is not owned: it must outlive its time
  // in force.
  SystemCalls* previous = current == &hostCalls ? nullptr : current;
  current = calls ? calls : &hostCalls;
  return previous;
}

}  // namespace nodeguard::host
