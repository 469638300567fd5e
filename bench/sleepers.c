/* Many sleeping processes on the host, for bench/run's rows of a lockdoor run on a
 * busy host:
 *
 *     sleepers COUNT
 *
 * forks COUNT children that pause, writes "ready" on standard output once all of
 * them are there, and waits for its standard input to close; then it kills its
 * children with SIGKILL, reaps them and ends. Each child also gets SIGKILL when this
 * process dies (PR_SET_PDEATHSIG), so none outlives it. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const long count = argc > 1 ? strtol(argv[1], NULL, 10) : 0;
  if (count <= 0) {
    fputs("usage: sleepers COUNT\n", stderr);
    return 2;
  }
  pid_t* children = calloc((size_t)count, sizeof *children);
  if (!children) return 1;
  const pid_t parent = getpid();
  long started = 0;
  int status = 0;
  for (; started < count; ++started) {
    const pid_t pid = fork();
    if (pid < 0) {
      perror("sleepers: fork");
      status = 1;
      break;
    }
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, (unsigned long)SIGKILL);
      if (getppid() != parent) _exit(0);
      for (;;) pause();
    }
    children[started] = pid;
  }
  if (status == 0) {
    fputs("ready\n", stdout);
    fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
  }
  for (long n = 0; n < started; ++n) kill(children[n], SIGKILL);
  for (long n = 0; n < started; ++n) waitpid(children[n], NULL, 0);
  free(children);
  return status;
}
