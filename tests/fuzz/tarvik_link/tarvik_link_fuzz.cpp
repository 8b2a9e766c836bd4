// The whole link of fuzzed object modules. The first byte picks the options
// (/O, /L, /SWAP, /K); the rest is cut at the marker FF FE FD into the files
// Main.M2O, System.M2O, A.M2O, B.M2O and M2PROCS.BIN.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/arguments.h"
#include "common/console.h"
#include "linker/linker.h"

namespace {

const char* const kFiles[] = {"Main.M2O", "System.M2O", "A.M2O", "B.M2O", "M2PROCS.BIN"};

void WriteFile(const char* name, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder in memory when the machine has one: the files of every input
  // are written and read there.
  char inMemory[] = "/dev/shm/tarvik-fuzz.XXXXXX";
  char onDisk[] = "/tmp/tarvik-fuzz.XXXXXX";
  char* dir = mkdtemp(inMemory);
  if (dir == nullptr) dir = mkdtemp(onDisk);
  if (dir == nullptr || chdir(dir) != 0) std::abort();
  unsetenv("M2LIB");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t options = data[0];
  std::size_t file = 0, start = 1;
  for (auto name : kFiles) unlink(name);
  for (std::size_t i = 1; i + 2 < size && file < 4; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xFE && data[i + 2] == 0xFD) {
      WriteFile(kFiles[file++], data + start, i - start);
      start = i + 3;
      i += 2;
    }
  }
  WriteFile(kFiles[file], data + start, size - start);

  std::vector<std::string> args{"Main"};
  if (options & 1) args.push_back("/o");
  if (options & 2) args.push_back("/l");
  if (options & 4) args.push_back("/swap");
  if (options & 8) args.push_back("/k");
  std::FILE* sink = std::fopen("/dev/null", "w");
  {
    m2::TextOutput out(sink);
    tarvik::Linker linker(out);
    m2::ArgumentScanner scanner(args, tarvik::IsLinkerSwitch);
    try {
      linker.Run(scanner);
    } catch (const tarvik::LinkError& e) {
      linker.Stop(e);
    }
  }
  std::fclose(sink);
  return 0;
}
