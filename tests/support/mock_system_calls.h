/*
 * Turns the virtual calls of host::SystemCalls into gmock methods, so that a test can record, fail
 * or replace a single call while the code under test runs unchanged. A test makes a HostCalls,
 * gives it actions with ON_CALL, and then runs the code. An action that still wants the real
 * effect calls the same function on the `host` member; calling it on the mock would enter the
 * action again without end. An action can run as long as the mock lives, so what it captures by
 * reference has to last until the last call.
 */
#pragma once
// The host's system calls under a test's control: while one of these lives it
// is the table in force, and every call does what the host does unless the test
// says otherwise (gmock's ON_CALL / EXPECT_CALL with a failure in its place).

#include <gmock/gmock.h>

#include "platform/base/system_calls.h"

namespace nodeguard::testing {

class MockSystemCalls : public host::SystemCalls {
 public:
  MockSystemCalls();
  ~MockSystemCalls() override;
  // A copy would hold the same previous_ pointer and bring a second destructor run for one
  // construction.
  MockSystemCalls(const MockSystemCalls&) = delete;
  MockSystemCalls& operator=(const MockSystemCalls&) = delete;

  // Each signature repeats the base's, and `override` stops the build when the two differ. A call
  // added to the base without a line here still builds, since the base is not abstract (`host` is
  // one), but it then runs the base's body and ON_CALL cannot reach it.
  MOCK_METHOD(int, OpenAt, (int, const char*, int, mode_t), (override));
  MOCK_METHOD(ssize_t, Read, (int, void*, std::size_t), (override));
  MOCK_METHOD(ssize_t, Pread, (int, void*, std::size_t, off_t), (override));
  MOCK_METHOD(ssize_t, Write, (int, const void*, std::size_t), (override));
  MOCK_METHOD(int, Close, (int), (override));
  MOCK_METHOD(int, Fstat, (int, struct stat*), (override));
  MOCK_METHOD(int, FstatAt, (int, const char*, struct stat*, int), (override));
  MOCK_METHOD(ssize_t, ReadLinkAt, (int, const char*, char*, std::size_t), (override));
  MOCK_METHOD(int, FaccessAt, (int, const char*, int, int), (override));
  MOCK_METHOD(int, Ftruncate, (int, off_t), (override));
  MOCK_METHOD(int, Fdatasync, (int), (override));
  MOCK_METHOD(off_t, Lseek, (int, off_t, int), (override));
  MOCK_METHOD(int, Fchmod, (int, mode_t), (override));
  MOCK_METHOD(int, Fcntl, (int, int, int), (override));
  // Separate from Fcntl because gmock needs fixed parameter types, where the C function takes a
  // variable third argument.
  MOCK_METHOD(int, FcntlLock, (int, int, struct flock*), (override));
  MOCK_METHOD(int, Fstatfs, (int, struct statfs*), (override));
  MOCK_METHOD(int, Statx, (int, const char*, int, unsigned, struct statx*), (override));
  MOCK_METHOD(int, Flock, (int, int), (override));
  MOCK_METHOD(int, UnlinkAt, (int, const char*, int), (override));
  MOCK_METHOD(char*, MkdTemp, (char*), (override));
  MOCK_METHOD(int, MkdirAt, (int, const char*, mode_t), (override));
  MOCK_METHOD(int, Chdir, (const char*), (override));
  MOCK_METHOD(DIR*, FdOpenDir, (int), (override));
  MOCK_METHOD(dirent*, ReadDir, (DIR*), (override));
  MOCK_METHOD(int, CloseDir, (DIR*), (override));
  MOCK_METHOD(ssize_t, Send, (int, const void*, std::size_t, int), (override));
  MOCK_METHOD(ssize_t, Recv, (int, void*, std::size_t, int), (override));
  MOCK_METHOD(int, Socket, (int, int, int), (override));
  MOCK_METHOD(int, Connect, (int, const sockaddr*, socklen_t), (override));
  MOCK_METHOD(int, GetSockOpt, (int, int, int, void*, socklen_t*), (override));
  // An action here can make time pass without waiting: the door group's test polls the host with a
  // timeout of 0 and adds the milliseconds asked for to its own clock.
  MOCK_METHOD(int, Poll, (pollfd*, nfds_t, int), (override));
  MOCK_METHOD(int, IsATty, (int), (override));
  MOCK_METHOD(int, TcGetAttr, (int, termios*), (override));
  MOCK_METHOD(int, TcDrain, (int), (override));
  MOCK_METHOD(int, TcSetAttr, (int, int, const termios*), (override));
  MOCK_METHOD(int, TcFlush, (int, int), (override));
  MOCK_METHOD(int, Ioctl, (int, unsigned long, void*), (override));
  MOCK_METHOD(pid_t, TcGetPgrp, (int), (override));
  MOCK_METHOD(int, TcSetPgrp, (int, pid_t), (override));
  MOCK_METHOD(int, Pipe2, (int*, int), (override));
  MOCK_METHOD(pid_t, StartChild, (int (*)(void*), void*), (override));
  MOCK_METHOD(int, ExecVp, (const char*, char* const*), (override));
  MOCK_METHOD(pid_t, WaitPid, (pid_t, int*, int), (override));
  MOCK_METHOD(int, Kill, (pid_t, int), (override));
  MOCK_METHOD(int, SetPgid, (pid_t, pid_t), (override));
  MOCK_METHOD(int, Prctl, (int, unsigned long), (override));
  MOCK_METHOD(int, SignalFd, (int, const sigset_t*, int), (override));
  MOCK_METHOD(int, TimerFdCreate, (int, int), (override));
  MOCK_METHOD(int, TimerFdSetTime, (int, int, const itimerspec*, itimerspec*), (override));
  MOCK_METHOD(int, InotifyInit1, (int), (override));
  MOCK_METHOD(int, InotifyAddWatch, (int, const char*, std::uint32_t), (override));

  // The host's own calls, for a test's stand-in that does part of the work.
  host::SystemCalls host;

 private:
  host::SystemCalls* previous_ = nullptr;
};

// A mock that does not warn about the calls a test has not mentioned.
using HostCalls = ::testing::NiceMock<MockSystemCalls>;

}  // namespace nodeguard::testing
