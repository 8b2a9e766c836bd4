/* The few POSIX and C library functions that programs written for Unix call
   and bcc's DOS library (elks-libc, bcc -Md) lacks, on what DOS offers.
   ANSI C: built with bcc -ansi, as the programs that need it are. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* DOS has no inodes, links, owners or modes: a file that opens is a regular
   file of its length. */
int stat(char *path, struct stat *st)
{
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  memset(st, 0, sizeof *st);
  st->st_mode = S_IFREG | 0644;
  st->st_nlink = 1;
  st->st_size = lseek(fd, 0L, 2);
  close(fd);
  return 0;
}

int access(char *path, int mode)
{
  struct stat st;
  return stat(path, &st);
}

/* Ctrl-C on DOS is INT 23H, which ends the program: no handler is kept. */
void (*signal(int sig, void (*handler)()))()
{
  return SIG_DFL;
}

void perror(char *text)
{
  if (text && *text) fprintf(stderr, "%s: ", text);
  fprintf(stderr, "error %d\n", errno);
}

/* The processor time as DOS can tell it: the time of day, in whole seconds
   (the library's time() reads it with INT 21H 2AH and 2CH). */
clock_t clock()
{
  return (clock_t)time((time_t *)0) * CLOCKS_PER_SEC;
}
