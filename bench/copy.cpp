// m2bench-copy: the I/O floor of a link. Reads every input file whole and
// writes output files of the given sizes from what it read, through the same
// kind of buffered writes as the linker.
//
// Usage: m2bench-copy OUT1 SIZE1 OUT2 SIZE2 INPUT...
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: m2bench-copy OUT1 SIZE1 OUT2 SIZE2 INPUT...\n");
    return 2;
  }
  std::vector<char> all;
  std::vector<char> buffer(65536);
  for (int i = 5; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0) return 1;
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) all.insert(all.end(), buffer.data(), buffer.data() + n);
    close(fd);
  }
  for (int k = 0; k < 2; ++k) {
    std::size_t size = std::strtoul(argv[2 + 2 * k], nullptr, 10);
    int fd = open(argv[1 + 2 * k], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return 1;
    for (std::size_t done = 0; done < size;) {
      std::size_t take = std::min<std::size_t>(size - done, 8192);
      std::size_t from = all.empty() ? 0 : done % all.size();
      if (!all.empty() && from + take > all.size()) take = all.size() - from;
      if (write(fd, all.empty() ? buffer.data() : all.data() + from, take) != static_cast<ssize_t>(take)) return 1;
      done += take;
    }
    close(fd);
  }
  return 0;
}
