// lumocfg's whole dialogue fed fuzzed key bytes: the menu, the Display and
// Options dialogues, the capture of key sequences and the saving of the
// configuration file and help listing, in a folder of its own.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/keyboard.h"
#include "common/program.h"
#include "common/termination.h"
#include "edconfig/configurator.h"

namespace {

// Listing files of earlier inputs go; a folder of thousands of names would
// make every later input slow to resolve its names.
void ClearEarlierListings() {
  DIR* dir = opendir(".");
  if (dir == nullptr) std::abort();
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (std::strcmp(name, "keys.in") == 0 || std::strcmp(name, "LUMO.CFG") == 0) continue;
    stale.emplace_back(name);
  }
  closedir(dir);
  for (const std::string& name : stale) unlink(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder in memory when the machine has one: the files of every input
  // are written and read there.
  char inMemory[] = "/dev/shm/lumocfg-fuzz.XXXXXX";
  char onDisk[] = "/tmp/lumocfg-fuzz.XXXXXX";
  char* dir = mkdtemp(inMemory);
  if (dir == nullptr) dir = mkdtemp(onDisk);
  if (dir == nullptr || chdir(dir) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The keys come from a file, as from redirected input; the configuration
  // file of the previous input may be there, as a user's would.
  ClearEarlierListings();
  // The typed file names stay in the folder: no separator or drive reaches
  // them, so a fuzzed name cannot write elsewhere on the machine.
  std::vector<std::uint8_t> keys(data, data + size);
  for (std::uint8_t& byte : keys)
    if (byte == '/' || byte == '\\' || byte == ':') byte = '_';
  int fd = open("keys.in", O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, keys.data(), size) != static_cast<ssize_t>(size)) std::abort();
  lseek(fd, 0, SEEK_SET);
  std::FILE* sink = std::fopen("/dev/null", "w");
  {
    m2::TextOutput out(sink), screen(sink);
    m2::KeyboardDevice keyboard(fd);
    m2::RunProgram(out, [&] {
      lumocfg::Configurator configurator(keyboard, screen, out);
      return configurator.Run();
    });
  }
  std::fclose(sink);
  close(fd);
  return 0;
}
