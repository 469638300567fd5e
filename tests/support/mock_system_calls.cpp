/*
 * Puts a gMock object in the place of the current system-call table for as long as the object
 * lives. The constructor gives the calls default actions that forward to the host member, then
 * installs the object; the destructor puts the former table back. A test therefore scripts only
 * the calls it cares about. Mocks that overlap must end in reverse order of construction, or a
 * table already destroyed could be installed again.
 */
#include "tests/support/mock_system_calls.h"

namespace nodeguard::testing {

using ::testing::_;

MockSystemCalls::MockSystemCalls() {
  // Every call does the host's own by default.
#define NODEGUARD_HOST_BY_DEFAULT(Call, ...) \
  ON_CALL(*this, Call(__VA_ARGS__)).WillByDefault([this](auto... a) { return host.Call(a...); })
  // One underscore stands for each parameter, and a wrong number does not compile. A call missing
  // from this list would not reach the host: gMock would answer with its built-in default, such as
  // 0 for an integer.
  NODEGUARD_HOST_BY_DEFAULT(OpenAt, _, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Read, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Pread, _, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Write, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Close, _);
  NODEGUARD_HOST_BY_DEFAULT(Fstat, _, _);
  NODEGUARD_HOST_BY_DEFAULT(FstatAt, _, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(ReadLinkAt, _, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(FaccessAt, _, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Ftruncate, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Fdatasync, _);
  NODEGUARD_HOST_BY_DEFAULT(Lseek, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Fchmod, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Fcntl, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(FcntlLock, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Fstatfs, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Statx, _, _, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Flock, _, _);
  NODEGUARD_HOST_BY_DEFAULT(UnlinkAt, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(MkdTemp, _);
  NODEGUARD_HOST_BY_DEFAULT(MkdirAt, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Chdir, _);
  NODEGUARD_HOST_BY_DEFAULT(FdOpenDir, _);
  NODEGUARD_HOST_BY_DEFAULT(ReadDir, _);
  NODEGUARD_HOST_BY_DEFAULT(CloseDir, _);
  NODEGUARD_HOST_BY_DEFAULT(Send, _, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Recv, _, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Poll, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(IsATty, _);
  NODEGUARD_HOST_BY_DEFAULT(TcGetAttr, _, _);
  NODEGUARD_HOST_BY_DEFAULT(TcDrain, _);
  NODEGUARD_HOST_BY_DEFAULT(TcSetAttr, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(TcFlush, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Ioctl, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(TcGetPgrp, _);
  NODEGUARD_HOST_BY_DEFAULT(TcSetPgrp, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Pipe2, _, _);
  NODEGUARD_HOST_BY_DEFAULT(StartChild, _, _);
  NODEGUARD_HOST_BY_DEFAULT(ExecVp, _, _);
  NODEGUARD_HOST_BY_DEFAULT(WaitPid, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Kill, _, _);
  NODEGUARD_HOST_BY_DEFAULT(SetPgid, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Prctl, _, _);
  NODEGUARD_HOST_BY_DEFAULT(SignalFd, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Socket, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(Connect, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(GetSockOpt, _, _, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(TimerFdCreate, _, _);
  NODEGUARD_HOST_BY_DEFAULT(TimerFdSetTime, _, _, _, _);
  NODEGUARD_HOST_BY_DEFAULT(InotifyInit1, _);
  NODEGUARD_HOST_BY_DEFAULT(InotifyAddWatch, _, _, _);
#undef NODEGUARD_HOST_BY_DEFAULT
  // Installed last, so that no call made through the table meets a mock without its defaults.
  previous_ = host::SetSystemCalls(this);
}

// The body runs before the members are destroyed, so the table stops pointing here while host
// still exists.
MockSystemCalls::~MockSystemCalls() { host::SetSystemCalls(previous_); }

}  // namespace nodeguard::testing

