// Reads the journal that a fuzz target keeps (support/journal.cpp): prints the
// number of inputs in it, or writes inputs FIRST to LAST (counted from 1) as
// files DIR/000000001 and on, for scripts/fuzz-replay.sh.
// Usage: fuzz_journal JOURNAL [DIR FIRST LAST]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 5) {
    std::fprintf(stderr, "usage: fuzz_journal JOURNAL [DIR FIRST LAST]\n");
    return 2;
  }
  std::FILE* journal = std::fopen(argv[1], "rb");
  if (journal == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool split = argc == 5;
  const unsigned long first = split ? std::strtoul(argv[3], nullptr, 10) : 0;
  const unsigned long last = split ? std::strtoul(argv[4], nullptr, 10) : 0;
  unsigned long count = 0;
  std::vector<unsigned char> input;
  for (unsigned char header[4]; std::fread(header, 1, 4, journal) == 4;) {
    std::size_t size = header[0] | header[1] << 8 | header[2] << 16 | std::size_t{header[3]} << 24;
    input.resize(size);
    // The last record of a run that died in its write may be cut: it never ran.
    if (std::fread(input.data(), 1, size, journal) != size) break;
    ++count;
    if (!split || count < first || count > last) continue;
    char name[16];
    std::snprintf(name, sizeof name, "/%09lu", count);
    std::string path = argv[2] + std::string(name);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(input.data(), 1, size, out) != size || std::fclose(out) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  std::fclose(journal);
  if (!split) std::printf("%lu\n", count);
  return 0;
}
