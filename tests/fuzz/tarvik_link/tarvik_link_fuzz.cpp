// The whole link of fuzzed object modules. The first byte picks the options
// (/O, /L, /SWAP, /K); the rest is cut at the marker FF FE FD into the files
// Main.M2O, System.M2O, A.M2O, B.M2O and M2PROCS.BIN. With /SWAP the link is
// made without it first, and when both succeed their outputs must be equal.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// Links with the arguments given; true when the link succeeded.
bool Link(const std::vector<std::string>& args) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  int exitCode;
  {
    m2::TextOutput out(sink);
    tarvik::Linker linker(out);
    m2::ArgumentScanner scanner(args, tarvik::IsLinkerSwitch);
    try {
      exitCode = linker.Run(scanner);
    } catch (const tarvik::LinkError& e) {
      exitCode = linker.Stop(e);
    }
  }
  std::fclose(sink);
  return exitCode == 0;
}

std::string ReadAll(const char* name) {
  std::string contents;
  if (std::FILE* f = std::fopen(name, "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) contents.append(buffer, n);
    std::fclose(f);
  }
  return contents;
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
  if (options & 8) args.push_back("/k");
  if ((options & 4) == 0) {
    Link(args);
    return 0;
  }
  // With the swap file: a link that succeeds writes what the same link
  // without it writes.
  if (!Link(args)) return 0;
  std::string exe = ReadAll("Main.EXE"), dbg = ReadAll("Main.DBG");
  args.push_back("/swap");
  if (Link(args) && (ReadAll("Main.EXE") != exe || ReadAll("Main.DBG") != dbg)) std::abort();
  return 0;
}
