// Loads the input as a DOS executable in the embedded PC and runs its first
// million instructions, with a drive of its own and no input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "profiler/pc/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string root = [] {
    std::string dir = std::filesystem::temp_directory_path().string() + "/pc_mz_fuzz." + std::to_string(getpid());
    // A folder left by an earlier process of the same number would make the
    // run depend on it.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }();
  static std::FILE* sink = std::fopen("/dev/null", "w");
  std::string program = root + "/FUZZ.EXE";
  if (std::FILE* f = std::fopen(program.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  m2::pc::StringKeySource keys("");
  m2::pc::MachineConfig config;
  config.driveRoot = root;
  config.tickInterval = 20000;
  config.instructionLimit = 1'000'000;
  config.keys = &keys;
  config.output = sink;
  config.errors = sink;
  m2::pc::Machine machine(config);
  machine.Exec({program, "C:\\FUZZ.EXE", " a b", {}});
  return 0;
}
