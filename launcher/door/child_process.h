#pragma once
// Starting the programs lockdoor runs (lockstamp, lockbanr, the door) and learning
// how they ended. A program is started as posix_spawn starts one, by a child that
// shares lockdoor's memory until it execs (nothing of lockdoor is copied for it);
// a failure before or at exec comes back to lockdoor as an errno value through a
// close-on-exec pipe, so that "not found" is told apart from the program's own
// exit codes.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/base/signal_watch.h"

namespace nodeguard::launcher {

struct ChildSetup {
  bool ownGroup = false;      // its own process group, led by itself
  bool takeTerminal = false;  // that group becomes the foreground of standard input's terminal
  // The signal the program gets when lockdoor dies (PR_SET_PDEATHSIG); 0 for none.
  // Set before exec, and a lockdoor already gone by then is seen, so there is no
  // moment at the start when lockdoor's death would go unnoticed.
  int deathSignal = 0;
  // A descriptor of lockdoor's that the program keeps open (its close-on-exec
  // flag cleared in the program alone); -1 for none.
  int keepOpen = -1;
  std::string workDir;  // changed to before exec, when not empty
  // Standard error on /dev/null: it is the caller's line, and the program's
  // messages are the sysop's (lockstamp and lockbanr leave them in the log too).
  bool quietStandardError = false;
};

struct Started {
  pid_t pid = -1;     // the running program; -1 when it could not be started
  int error = 0;      // errno of the failure when pid is -1
  std::string what;   // the step that failed, in words
};

// Starts argv[0] (looked up in PATH when it has no slash) with lockdoor's
// environment and open descriptors, and the start-up signal state of `signals`.
Started StartProgram(const std::vector<std::string>& argv, const ChildSetup& setup,
                     const SignalWatch& signals);

// The exit code a shell would give for a wait status: the exit code, or 128 + the
// signal that killed the program.
int ExitCodeOf(int waitStatus);

// lockdoor's exit code when a program could not be started.
int StartFailureCode(int error);

struct RunResult {
  int exitCode = 0;
  std::optional<int> endSignal;  // the signal lockdoor got while the program ran
};

// Waits for a started program in lockdoor's own process group to end. A SIGHUP,
// SIGTERM or SIGINT to lockdoor meanwhile is passed on to it, and the wait goes on
// until it has ended.
RunResult WaitForProgram(pid_t pid, SignalWatch& signals);

}  // namespace nodeguard::launcher
