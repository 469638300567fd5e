/* A losing node's floor: the least a program can do to tell its caller that the door
 * is busy. bench/run times it against a lockdoor that loses the lock.
 *
 *     NODEGUARD_COM1=fd:N loser_floor DOORDIR NOTICE_HEX
 *
 * It opens DOORDIR/.nodeguard.lock, finds it locked (flock LOCK_EX|LOCK_NB fails),
 * reads DOORDIR/NODELOCK.DAT and writes to the caller's socket, in one write, the
 * bytes of NOTICE_HEX: what a real lockdoor loser sent its caller for one whole
 * notice with that marker, which bench/run captures from a run and checks the
 * caller gets from both. Exit 0 when all of it was done, 1 when the lock was free,
 * 2 on any other failure. */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

static int HexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* line = getenv("NODEGUARD_COM1");
  if (!line || strncmp(line, "fd:", 3) != 0) return 2;
  const int caller = atoi(line + 3);
  const size_t hexLength = strlen(argv[2]);
  static char notice[64 * 1024];
  const size_t size = hexLength / 2;
  if (size > sizeof notice) return 2;
  for (size_t i = 0; i < size; ++i) {
    const int high = HexDigit(argv[2][2 * i]), low = HexDigit(argv[2][2 * i + 1]);
    if (high < 0 || low < 0) return 2;
    notice[i] = (char)(high * 16 + low);
  }
  const int door = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (door < 0) return 2;
  const int lock = openat(door, ".nodeguard.lock", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (lock < 0) return 2;
  if (flock(lock, LOCK_EX | LOCK_NB) == 0) return 1;
  if (errno != EWOULDBLOCK) return 2;
  const int marker = openat(door, "NODELOCK.DAT", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (marker < 0) return 2;
  char holder[512];
  const ssize_t got = read(marker, holder, sizeof holder);
  if (got <= 0 || memchr(holder, '\n', (size_t)got) == NULL) return 2;
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = write(caller, notice + sent, size - sent);
    if (n <= 0) return 2;
    sent += (size_t)n;
  }
  return 0;
}
