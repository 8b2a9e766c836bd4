/* m2bench-copy: the I/O floor of a link, as `cat` would do it. Reads every
 * input file through one buffer of 128 KB (cat's block size) and writes what
 * it reads into two output files, each cut off at the size given: the work of
 * reading the object files and writing the executable and the debug file,
 * with nothing held in memory.
 *
 * Usage: m2bench-copy OUT1 SIZE1 OUT2 SIZE2 INPUT... */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kBlock = 131072 };
static char block[kBlock];

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: m2bench-copy OUT1 SIZE1 OUT2 SIZE2 INPUT...\n");
    return 2;
  }
  int out[2];
  size_t left[2];
  for (int k = 0; k < 2; ++k) {
    out[k] = open(argv[1 + 2 * k], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out[k] < 0) return 1;
    left[k] = strtoul(argv[2 + 2 * k], NULL, 10);
  }
  int k = left[0] == 0 ? 1 : 0;
  for (int i = 5; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0) return 1;
    for (ssize_t n; (n = read(fd, block, kBlock)) > 0;) {
      for (ssize_t at = 0; at < n && k < 2;) {
        size_t take = (size_t)(n - at) < left[k] ? (size_t)(n - at) : left[k];
        if (write(out[k], block + at, take) != (ssize_t)take) return 1;
        at += (ssize_t)take;
        left[k] -= take;
        while (k < 2 && left[k] == 0) ++k;
      }
    }
    close(fd);
  }
  /* Inputs smaller than the outputs: the rest of each output repeats the block. */
  for (; k < 2; ++k)
    for (size_t take; left[k] > 0; left[k] -= take) {
      take = left[k] < kBlock ? left[k] : kBlock;
      if (write(out[k], block, take) != (ssize_t)take) return 1;
    }
  return close(out[0]) != 0 || close(out[1]) != 0;
}
