// What a fault gives back, and the fault's own end.
#include "platform/fault_signals.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace nodeguard::host {
namespace {

// Owns both descriptors. A copy would close them a second time, so it is used in place and not
// passed by value.
struct Pty {
  int master = -1, slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    close(slave);
  }
  termios Settings() const {
    termios settings{};
    EXPECT_EQ(tcgetattr(slave, &settings), 0);
    return settings;
  }
};

// Compares field by field, because padding bytes could make equal settings differ under one
// memcmp. The line speeds are not compared as fields of their own.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A failed ASSERT returns from this helper only; the calling test goes on.
void SetRaw(int fd) {
  termios raw{};
  ASSERT_EQ(tcgetattr(fd, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &raw), 0);
}

// Makes a single read of at most 256 bytes. The pipes are non-blocking, so an empty one gives -1
// and thus "", where a blocking one would hang the test.
std::string ReadWaiting(int fd) {
  char bytes[256];
  const ssize_t count = read(fd, bytes, sizeof bytes);
  return count > 0 ? std::string(bytes, static_cast<std::size_t>(count)) : std::string();
}

TEST(FaultGiveBack, PutsBackWhatIsKeptUntilItIsDropped) {
  Pty terminal;
  const termios found = terminal.Settings();
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK), 0);
  {
    // Two owners, one for the settings and one for the bytes, so that dropping one can be seen to
    // leave the other in force.
    FaultGiveBack settings, bytes;
    settings.KeepSettings(terminal.slave, found);
    bytes.KeepBytes(pipeEnds[1], "\x1b[0m");
    SetRaw(terminal.slave);
    // Does the giving back without a fault, so the process lives on and the step can be repeated.
    GiveBackAsOnFault();
    EXPECT_TRUE(SameSettings(terminal.Settings(), found));
    // Reading also empties the pipe, so the next check sees only what the next call writes.
    EXPECT_EQ(ReadWaiting(pipeEnds[0]), "\x1b[0m");

    bytes.KeepBytes(pipeEnds[1], "again");  // replaces what was kept
    GiveBackAsOnFault();
    EXPECT_EQ(ReadWaiting(pipeEnds[0]), "again");

    // Only the settings are dropped. The bytes come out once more below, which also shows that
    // giving them back does not use them up.
    settings.Drop();
    SetRaw(terminal.slave);
    GiveBackAsOnFault();
    EXPECT_FALSE(SameSettings(terminal.Settings(), found)) << "dropped: nothing given back";
    EXPECT_EQ(ReadWaiting(pipeEnds[0]), "again");
  }
  // Both owners are destroyed by now, while the pipe is still open, so an entry left behind would
  // show up as bytes.
  GiveBackAsOnFault();
  EXPECT_EQ(ReadWaiting(pipeEnds[0]), "") << "gone with its owner";
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(FaultGiveBack, KeepsAFewBytesOnly) {
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK), 0);
  FaultGiveBack bytes;
  // Ten bytes too many: the first kMostBytes are kept and the rest cut off. ReadWaiting takes 256
  // bytes at most, so the check relies on kMostBytes being no larger.
  bytes.KeepBytes(pipeEnds[1], std::string(FaultGiveBack::kMostBytes + 10, 'x'));
  GiveBackAsOnFault();
  EXPECT_EQ(ReadWaiting(pipeEnds[0]), std::string(FaultGiveBack::kMostBytes, 'x'));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// In a child: the handlers installed, the settings and bytes kept, then the fault.
// The parent sees the settings back, the bytes, and the child ended by the signal.
struct FaultCase {
  const char* name;
  int signal;
  // Expected not to return; if it does, the child exits normally and the parent's signal check
  // fails.
  void (*fault)(int signal);
};

void Raise(int signal) { raise(signal); }
void Abort(int) { abort(); }
// A write the hardware refuses, not one a sanitizer would stop first (as it does
// a write through null).
void ForbiddenWrite(int) {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Without the page there is no fault to test; the child then exits with a code, which the parent
  // reports as a status without a signal.
  if (page == MAP_FAILED) _exit(104);
  *static_cast<volatile int*>(page) = 1;
}
// Volatile, so the compiler can neither assume that the recursion stops nor that it goes on for
// ever.
volatile bool deeper = true;
// Each call takes more than 4096 bytes of stack, so a stack of 8 MiB is used up in fewer than 2048
// calls. The handler then has no room left on that stack and needs one of its own to run.
int RunAway(int depth) {
  volatile char room[4096];
  room[0] = static_cast<char>(depth);
  // Used after the call, so the call cannot become a jump that needs no stack.
  if (deeper) room[1] = static_cast<char>(RunAway(depth + 1));
  return room[0] + room[1];
}
void StackOverflow(int) { deeper = RunAway(0) != 0; }

const FaultCase kFaultCases[] = {
    {"SIGSEGV raised", SIGSEGV, Raise},     {"SIGABRT raised", SIGABRT, Raise},
    {"SIGBUS raised", SIGBUS, Raise},       {"SIGFPE raised", SIGFPE, Raise},
    {"SIGILL raised", SIGILL, Raise},       {"SIGTRAP raised", SIGTRAP, Raise},
    {"SIGSYS raised", SIGSYS, Raise},       {"abort()", SIGABRT, Abort},
    {"a write to a page without access", SIGSEGV, ForbiddenWrite},
    {"a stack run over", SIGSEGV, StackOverflow},
};

TEST(FaultSignals, GiveTheTerminalBackAndEndByTheSignal) {
  for (const FaultCase& row : kFaultCases) {
    Pty terminal;
    const termios found = terminal.Settings();
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK), 0);
    // The fault ends its process, so each row gets a child. The child inherits the terminal and
    // the pipe, which lets the parent inspect both afterwards.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit noCore{0, 0};
      // These crashes are intended, so they should leave no core files.
      setrlimit(RLIMIT_CORE, &noCore);
      InstallFaultHandlers();
      FaultGiveBack settings, bytes;
      settings.KeepSettings(terminal.slave, found);
      bytes.KeepBytes(pipeEnds[1], "reset");
      termios raw = found;
      cfmakeraw(&raw);
      // The terminal is made raw only after its settings are kept; finding the old settings later
      // proves that the fault path put them back.
      tcsetattr(terminal.slave, TCSANOW, &raw);
      row.fault(row.signal);
      // Reached only if the fault returned. _exit skips the exit handlers and buffered output that
      // the child inherited from the test program.
      _exit(0);
    }
    int status = 0;
    // Waits before anything is read, because the non-blocking pipe could still be empty while the
    // child runs.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must die by the very signal of the fault; a handler that cleaned up and then
    // exited with a code would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal)
        << row.name << ": status " << status;
    EXPECT_TRUE(SameSettings(terminal.Settings(), found)) << row.name;
    EXPECT_EQ(ReadWaiting(pipeEnds[0]), "reset") << row.name;
    close(pipeEnds[0]);
    close(pipeEnds[1]);
  }
}

}  // namespace
}  // namespace nodeguard::host
