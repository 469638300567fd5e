// The programs' signals: every signal they act on is theirs from the start,
// whatever mask the BBS left them.
#include "platform/signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "common/program_end.h"

namespace nodeguard::host {
namespace {

// In a child, so that the test program's own mask and handlers stay as they are.
TEST(InstallSignalHandlers, UnblocksTheSignalsTheBbsLeftBlocked) {
  const int acted[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN, SIGRTMAX};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sigset_t left;
    sigfillset(&left);
    ::sigprocmask(SIG_BLOCK, &left, nullptr);
    InstallSignalHandlers();
    sigset_t now;
    ::sigprocmask(SIG_BLOCK, nullptr, &now);
    int failures = 0;
    for (const int number : acted) failures += sigismember(&now, number) == 1;
    // A SIGTERM now is delivered at once, and ends the program at its next look.
    ::raise(SIGTERM);
    try {
      CheckTermination();
      ++failures;
    } catch (const ProgramEnd& end) {
      failures += end.exitCode != 143;
    }
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "signals still blocked, or SIGTERM not taken";
}

}  // namespace
}  // namespace nodeguard::host
