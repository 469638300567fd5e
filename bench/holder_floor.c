/* The floor of a lockdoor holder's run: what any launcher must do to run a door
 * under the door's lock with lockstamp before it, and nothing more. bench/run times
 * lockdoor's holder run against it.
 *
 *     holder_floor DOOR_DIR LOCKSTAMP DROP_DIR COMMAND [ARGUMENT...]
 *
 * In DOOR_DIR it takes the flock lock of .nodeguard.lock, makes NODELOCK.DAT empty
 * (as lockdoor's holder leaves it for lockstamp), runs LOCKSTAMP DROP_DIR (the
 * arguments lockdoor gives it) with the lock's descriptor kept open, then COMMAND in
 * a process group of its own; once it has ended it removes the marker and gives the
 * lock back. Both programs get NODEGUARD_DROP_DIR, as lockdoor's do. Its exit code is
 * the door's; 1 when lockstamp fails or a step cannot be taken. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

static const char kLock[] = ".nodeguard.lock";
static const char kMarker[] = "NODELOCK.DAT";

static int fail(const char* what) {
  perror(what);
  return 1;
}

/* Runs argv; its wait status, or -1 when it could not be started. */
static int run(char* const* argv, int keep_open, int own_group, int death_signal) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (own_group) setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, (unsigned long)death_signal);
    if (keep_open >= 0) fcntl(keep_open, F_SETFD, 0);
    execvp(argv[0], argv);
    _exit(127);
  }
  if (own_group) setpgid(pid, pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fputs("usage: holder_floor DOOR_DIR LOCKSTAMP DROP_DIR COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (chdir(argv[1]) != 0) return fail(argv[1]);
  const int lock = open(kLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) return fail(kLock);
  setenv("NODEGUARD_DROP_DIR", argv[3], 1);
  unlink(kMarker);
  const int marker = open(kMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (marker < 0) return fail(kMarker);
  close(marker);
  char* stamp[] = {argv[2], argv[3], NULL};
  const int stamped = run(stamp, lock, 0, SIGTERM);
  if (stamped < 0 || !WIFEXITED(stamped) || WEXITSTATUS(stamped) != 0) {
    fprintf(stderr, "holder_floor: %s ended with wait status %d\n", argv[2], stamped);
    return 1;
  }
  const int door = run(argv + 4, -1, 1, SIGKILL);
  unlink(kMarker);
  close(lock); /* the lock goes with its last descriptor */
  if (door < 0) return fail(argv[4]);
  return WIFEXITED(door) ? WEXITSTATUS(door) : 128 + WTERMSIG(door);
}
