/* m2bench-copy: the I/O floor of a link. Reads every input file whole and
 * writes output files of the given sizes from what it read, in 8192-byte
 * writes as the linker does.
 *
 * Usage: m2bench-copy OUT1 SIZE1 OUT2 SIZE2 INPUT... */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: m2bench-copy OUT1 SIZE1 OUT2 SIZE2 INPUT...\n");
    return 2;
  }
  size_t total = 0;
  for (int i = 5; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0) return 1;
    total += (size_t)st.st_size;
  }
  char* all = malloc(total + 8192);
  if (all == NULL) return 1;
  size_t have = 0;
  for (int i = 5; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0) return 1;
    for (ssize_t n; (n = read(fd, all + have, total + 8192 - have)) > 0;) have += (size_t)n;
    close(fd);
  }
  for (int k = 0; k < 2; ++k) {
    size_t size = strtoul(argv[2 + 2 * k], NULL, 10);
    int fd = open(argv[1 + 2 * k], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return 1;
    for (size_t done = 0; done < size;) {
      size_t take = size - done < 8192 ? size - done : 8192;
      size_t from = have == 0 ? 0 : done % have;
      if (have != 0 && from + take > have) take = have - from;
      if (write(fd, all + from, take) != (ssize_t)take) return 1;
      done += take;
    }
    close(fd);
  }
  free(all);
  return 0;
}
