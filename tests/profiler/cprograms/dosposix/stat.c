/* stat() and access() for bcc's DOS library, which has neither. DOS has no
   inodes, links, owners or modes: a file that opens is a regular file of
   its length. */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int stat(char *path, struct stat *st) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  memset(st, 0, sizeof *st);
  st->st_mode = S_IFREG | 0644;
  st->st_nlink = 1;
  st->st_size = lseek(fd, 0L, 2);
  close(fd);
  return 0;
}

int access(char *path, int mode) {
  struct stat st;
  return stat(path, &st);
}
