/* The floor of lockdoor --status over many doors: for each door directory named,
 * what the answer takes at the least, in one process: the lock file opened and
 * looked at (fstat), its holder looked up in /proc/locks (read once for all the
 * doors), the file system asked (F_GETLK), the holder's record and the marker
 * NODELOCK.DAT read, and one line printed. No path walked link by link, no
 * process's name or user looked up, no thread, no deadline. bench/run times
 * lockdoor --status over the same doors against it. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

static char locks[1 << 20];

/* The pid of the FLOCK entry on this device and inode, 0 when there is none. */
static long flock_holder(const struct stat* info) {
  char want[64];
  snprintf(want, sizeof want, " %02x:%02x:%llu ", major(info->st_dev), minor(info->st_dev),
           (unsigned long long)info->st_ino);
  for (char* line = locks; line && *line; line = strchr(line, '\n') ? strchr(line, '\n') + 1 : NULL) {
    char* end = strchr(line, '\n');
    if (end) *end = '\0';
    const int found = strstr(line, "FLOCK") && !strstr(line, "->") && strstr(line, want);
    long pid = 0;
    if (found) sscanf(strstr(line, "FLOCK"), "FLOCK %*s %*s %ld", &pid);
    if (end) *end = '\n';
    if (found) return pid;
  }
  return 0;
}

static ssize_t read_file(int dir, const char* name, char* buffer, size_t size) {
  const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t got = read(fd, buffer, size - 1);
  close(fd);
  if (got >= 0) buffer[got] = '\0';
  return got;
}

int main(int argc, char** argv) {
  const int procLocks = open("/proc/locks", O_RDONLY | O_CLOEXEC);
  ssize_t got = 0, n;
  while (procLocks >= 0 && (n = read(procLocks, locks + got, sizeof locks - 1 - got)) > 0) got += n;
  locks[got] = '\0';
  int held = 0;
  for (int i = 1; i < argc; ++i) {
    char record[4096] = "", marker[512] = "";
    const int dir = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
      printf("%s: cannot tell\n", argv[i]);
      continue;
    }
    const int lock = openat(dir, ".nodeguard.lock", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    long pid = 0;
    if (lock >= 0 && fstat(lock, &info) == 0) {
      pid = flock_holder(&info);
      struct flock question = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
      if (!pid && fcntl(lock, F_GETLK, &question) == 0 && question.l_type != F_UNLCK) pid = -1;
      if (pread(lock, record, sizeof record - 1, 0) < 0) record[0] = '\0';
    }
    if (lock >= 0) close(lock);
    read_file(dir, "NODELOCK.DAT", marker, sizeof marker);
    close(dir);
    held += pid != 0;
    printf("%s: %s pid=%ld marker=%.40s record=%zu\n", argv[i], pid ? "in use" : "free", pid,
           strtok(marker, "\r\n") ? marker : "", strlen(record));
  }
  return held ? 0 : 1;
}
