// The test programs of tests/profiler/programs, assembled by nasm into real
// MZ executables, and runs of them in the embedded PC through pcrun.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace m2test {

// Assembles programs/<name>.asm into <dir>/<NAME>.EXE with the given nasm
// defines ("NAME" or "NAME=value"); returns the file name.
std::string BuildProgram(const std::string& name, const std::string& dir, const std::vector<std::string>& defines = {});

// Runs pcrun in `dir` with `args` (the first is the program).
ProcessResult RunInPc(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "",
                      const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace m2test
