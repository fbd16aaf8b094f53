/* The least a door can do for the benchmark's start and idle figures, linked statically:
 *   floor_program TEXT [DROP_DIRECTORY]
 * With a drop directory it first converts EXITINFO.BBS there as the door does (a copy of the
 * BBS's file and the converted file, each written and synced, one rename, the directory
 * synced: the same three syncs). It writes TEXT to the line (descriptor 3 with
 * TARVELIN_LINE=fd:3, standard output otherwise) and waits for keys until it reads a "q".
 * Its exit code is 0 when all of that worked. */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int WriteSynced(const char* path, const char* bytes, size_t size) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const int ok = write(fd, bytes, size) == (ssize_t)size && fsync(fd) == 0;
  return close(fd) == 0 && ok ? 0 : -1;
}

static int ConvertExitInfo(const char* drop) {
  char exitinfo[4096], copy[4096], converted[4096], bytes[644];
  snprintf(exitinfo, sizeof exitinfo, "%s/EXITINFO.BBS", drop);
  snprintf(copy, sizeof copy, "%s/.EXITINFO.BBS.copy", drop);
  snprintf(converted, sizeof converted, "%s/.EXITINFO.BBS.new", drop);
  const int in = open(exitinfo, O_RDONLY | O_CLOEXEC);
  if (in < 0 || read(in, bytes, sizeof bytes) != (ssize_t)sizeof bytes) return 3;
  close(in);
  if (WriteSynced(copy, bytes, sizeof bytes) != 0) return 3;
  if (WriteSynced(converted, bytes, 476) != 0 || rename(converted, exitinfo) != 0) return 3;
  const int dir = open(drop, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return 3;
  close(dir);
  unlink(copy);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  if (argc == 3 && ConvertExitInfo(argv[2]) != 0) return 3;
  const char* line = getenv("TARVELIN_LINE");
  const int fd = line != NULL && strcmp(line, "fd:3") == 0 ? 3 : 1;
  const size_t size = strlen(argv[1]);
  if (write(fd, argv[1], size) != (ssize_t)size) return 4;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    char key;
    if (poll(&p, 1, -1) != 1 || read(fd, &key, 1) != 1) return 5;
    if (key == 'q') return 0;
  }
}
