/*
 * Starts a program by fork and exec and waits for its end. In StartProgram the child goes through
 * its setup steps, and a step that fails sends its number and errno back through a close-on-exec
 * pipe, which the parent reads before it returns. WaitForProgram takes the pid of a good start and
 * alternates between reaping children and sleeping in the SignalWatch, which must have blocked its
 * signals before the fork.
 */
#include "launcher/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "launcher/exit_codes.h"

namespace nodeguard::launcher {
namespace {

enum class Step : int { kGroup, kTerminal, kParentGone, kWorkDir, kExec };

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
    case Step::kWorkDir:
      return "cannot change to " + setup.workDir + " for " + argv[0];
    case Step::kExec:
      break;
  }
  return "cannot run " + argv[0];
}

[[noreturn]] void FailInChild(int reportFd, Step step) {
  const StartReport report{step, errno};
  [[maybe_unused]] const ssize_t n = ::write(reportFd, &report, sizeof report);
  ::_exit(kExitNotFound);
}

// Runs in the forked child; only async-signal-safe calls from here to exec.
[[noreturn]] void BecomeProgram(char* const* argv, const ChildSetup& setup,
                                const SignalWatch& signals, pid_t parent, int reportFd) {
  if (setup.ownGroup && ::setpgid(0, 0) != 0) FailInChild(reportFd, Step::kGroup);
  // SIGTTOU is still blocked here, so a group outside the foreground may take it.
  if (setup.takeTerminal && ::tcsetpgrp(STDIN_FILENO, ::getpid()) != 0) {
    FailInChild(reportFd, Step::kTerminal);
  }
  if (setup.dieWithParent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The kernel sends no death signal for a parent that ended before the prctl, so a changed
    // parent pid is the only sign of that. getppid sets no errno, hence the ESRCH for the report.
    if (::getppid() != parent) {
      errno = ESRCH;
      FailInChild(reportFd, Step::kParentGone);
    }
  }
  if (!setup.workDir.empty() && ::chdir(setup.workDir.c_str()) != 0) {
    FailInChild(reportFd, Step::kWorkDir);
  }
  // Comes after tcsetpgrp because the restored mask may unblock SIGTTOU, which would stop a
  // background group there.
  signals.RestoreInChild();
  ::execvp(argv[0], argv);
  FailInChild(reportFd, Step::kExec);
}

void ReapNow(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Started StartProgram(const std::vector<std::string>& argv, const ChildSetup& setup,
                     const SignalWatch& signals) {
  // Built before the fork, since the child may not allocate.
  std::vector<char*> pointers;
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Started{-1, errno, "cannot start " + argv[0]};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    BecomeProgram(pointers.data(), setup, signals, parent, report[1]);
  }
  // Saved before close can overwrite it.
  const int forkError = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return Started{-1, forkError, "cannot start " + argv[0]};
  }
  // The same steps from this side too, whichever of the two gets there first.
  if (setup.ownGroup) ::setpgid(pid, pid);
  if (setup.takeTerminal) ::tcsetpgrp(STDIN_FILENO, pid);

  StartReport failure{};
  ssize_t n;
  do n = ::read(report[0], &failure, sizeof failure);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // A successful exec closes the last write end and the read gives 0. The parent has to close its
  // own copy first, or this read would never end.
  if (n != static_cast<ssize_t>(sizeof failure)) return Started{pid, 0, {}};
  // Leaves no zombie for the waitpid(-1) in WaitForProgram to meet later.
  ReapNow(pid);
  return Started{-1, failure.error, StepText(failure.step, argv, setup)};
}

int ExitCodeOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // A program killed by SIGTERM (15) gives 143.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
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
    // Reaps every child that has ended, dropping the status of others than pid. A child that ends
    // after this loop leaves SIGCHLD pending in the signalfd, so the wait below returns at once.
    while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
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
    // EndSignal keeps its first value, so without passedOn each wake would send it again.
    if (const auto number = signals.EndSignal(); number && !passedOn) {
      ::kill(pid, *number);
      passedOn = true;
    }
    signals.Wait(-1);
  }
}

}  // namespace nodeguard::launcher
