#include "launcher/door/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "launcher/base/exit_codes.h"
#include "platform/base/ending_signals.h"
#include "platform/base/read_write_all.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::launcher {
namespace {

using host::Sys;

enum class Step : int { kGroup, kTerminal, kParentGone, kKeepOpen, kWorkDir, kQuiet, kExec };

struct StartReport {
  Step step;
  int error;
};

std::string StepText(Step step, const std::vector<std::string>& argv, const ChildSetup& setup) {
  switch (step) {
    case Step::kGroup:
      return "cannot give " + argv[0] + " a process group of its own";
    case Step::kTerminal:
      return "cannot give the terminal to " + argv[0];
    case Step::kParentGone:
      return "lockdoor ended while starting " + argv[0];
    case Step::kKeepOpen:
      return "cannot hand a descriptor on to " + argv[0];
    case Step::kWorkDir:
      return "cannot change to " + setup.workDir + " for " + argv[0];
    case Step::kQuiet:
      return "cannot give " + argv[0] + " /dev/null as its standard error";
    case Step::kExec:
      break;
  }
  return "cannot run " + argv[0];
}

[[noreturn]] void FailInChild(int reportFd, Step step) {
  const StartReport report{step, errno};
  [[maybe_unused]] const ssize_t n = Sys().Write(reportFd, &report, sizeof report);
  ::_exit(kExitNotFound);
}

// Runs in the child, which shares lockdoor's memory until it execs: only
// async-signal-safe calls from here to exec, nothing allocated, nothing of
// lockdoor's changed but errno. Every signal lockdoor watches is blocked until
// RestoreInChild, and lockdoor catches none with a handler, so no handler of
// lockdoor's runs in the child either.
[[noreturn]] void BecomeProgram(char* const* argv, const ChildSetup& setup,
                                const SignalWatch& signals, pid_t parent, int reportFd) {
  if (setup.ownGroup && Sys().SetPgid(0, 0) != 0) FailInChild(reportFd, Step::kGroup);
  // SIGTTOU is still blocked here, so a group outside the foreground may take it.
  if (setup.takeTerminal && Sys().TcSetPgrp(STDIN_FILENO, ::getpid()) != 0) {
    FailInChild(reportFd, Step::kTerminal);
  }
  if (setup.deathSignal != 0) {
    // The death signal comes when the thread that forked ends: lockdoor starts
    // its programs from its main thread, which ends only with lockdoor.
    Sys().Prctl(PR_SET_PDEATHSIG, static_cast<unsigned long>(setup.deathSignal));
    if (::getppid() != parent) {
      errno = ESRCH;
      FailInChild(reportFd, Step::kParentGone);
    }
  }
  if (setup.keepOpen >= 0 && Sys().Fcntl(setup.keepOpen, F_SETFD, 0) != 0) {
    FailInChild(reportFd, Step::kKeepOpen);
  }
  if (!setup.workDir.empty() && Sys().Chdir(setup.workDir.c_str()) != 0) {
    FailInChild(reportFd, Step::kWorkDir);
  }
  if (setup.quietStandardError) {
    const int quiet = Sys().OpenAt(AT_FDCWD, "/dev/null", O_WRONLY | O_CLOEXEC, 0);
    if (quiet < 0 || ::dup2(quiet, STDERR_FILENO) < 0) FailInChild(reportFd, Step::kQuiet);
  }
  signals.RestoreInChild();
  Sys().ExecVp(argv[0], argv);
  FailInChild(reportFd, Step::kExec);
}

struct ChildStart {
  char* const* argv;
  const ChildSetup* setup;
  const SignalWatch* signals;
  pid_t parent;
  int reportFd;
};

int RunChild(void* argument) {
  const ChildStart& start = *static_cast<const ChildStart*>(argument);
  BecomeProgram(start.argv, *start.setup, *start.signals, start.parent, start.reportFd);
}

void ReapNow(pid_t pid) {
  int status = 0;
  host::RetryAfterSignal(host::RetryAtOnce, [&] { return Sys().WaitPid(pid, &status, 0); });
}

}  // namespace

Started StartProgram(const std::vector<std::string>& argv, const ChildSetup& setup,
                     const SignalWatch& signals) {
  std::vector<char*> pointers;
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);

  int ends[2];
  if (Sys().Pipe2(ends, O_CLOEXEC) != 0) return Started{-1, errno, "cannot start " + argv[0]};
  host::UniqueFd reportRead(ends[0]);
  host::UniqueFd reportWrite(ends[1]);
  ChildStart start{pointers.data(), &setup, &signals, ::getpid(), ends[1]};
  // lockdoor waits here until the child has exec'd (or failed and ended).
  const pid_t pid = Sys().StartChild(RunChild, &start);
  const int startError = errno;
  reportWrite.Reset();
  if (pid < 0) return Started{-1, startError, "cannot start " + argv[0]};
  // The same steps from this side too, whichever of the two gets there first.
  if (setup.ownGroup) Sys().SetPgid(pid, pid);
  if (setup.takeTerminal) Sys().TcSetPgrp(STDIN_FILENO, pid);

  // The report comes only when the start failed; exec closes the pipe otherwise.
  const host::ReadAllResult report =
      host::ReadAll(reportRead.Get(), sizeof(StartReport), host::RetryAtOnce);
  if (report.bytes.size() != sizeof(StartReport)) return Started{pid, 0, {}};
  StartReport failure{};
  std::memcpy(&failure, report.bytes.data(), sizeof failure);
  ReapNow(pid);
  return Started{-1, failure.error, StepText(failure.step, argv, setup)};
}

int ExitCodeOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return host::ExitCodeOfSignal(WTERMSIG(waitStatus));
  return kExitFailed;
}

int StartFailureCode(int error) {
  return error == ENOENT || error == ENOTDIR ? kExitNotFound : kExitCannotRun;
}

RunResult WaitForProgram(pid_t pid, SignalWatch& signals) {
  RunResult result;
  bool passedOn = false;
  for (;;) {
    int status = 0;
    pid_t ended;
    while ((ended = Sys().WaitPid(-1, &status, WNOHANG)) > 0) {
      if (ended == pid) {
        result.exitCode = ExitCodeOf(status);
        result.endSignal = signals.EndSignal();
        return result;
      }
    }
    if (ended < 0 && errno == ECHILD) {
      result.exitCode = kExitFailed;  // reaped elsewhere; cannot happen in lockdoor
      return result;
    }
    if (const auto number = signals.EndSignal(); number && !passedOn) {
      Sys().Kill(pid, *number);
      passedOn = true;
    }
    signals.Wait(-1);
  }
}

}  // namespace nodeguard::launcher
