/*
 * Assembles the test programs with nasm into upper-case .EXE files and runs them through pcrun,
 * both by way of RunProcess. The name BuildProgram returns is relative to its directory, so it can
 * be passed as RunInPc's first argument for the same directory.
 */
#include "tests/profiler/pc_programs.h"

#include <gtest/gtest.h>

#include <cctype>

#include "tests/support/files.h"

namespace m2test {

std::string BuildProgram(const std::string& name, const std::string& dir, const std::vector<std::string>& defines) {
  std::string upper = name;
  // The cast to unsigned char keeps toupper defined for bytes above 127; "screen" becomes
  // SCREEN.EXE.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string fileName = upper + ".EXE";
  ProcessSpec spec;
  std::string programs = SourcePath("tests/profiler/programs");
  spec.argv = {"/usr/bin/nasm", "-f", "bin", "-I", programs + "/", "-o", dir + "/" + fileName};
  for (const auto& d : defines) spec.argv.push_back("-D" + d);
  spec.argv.push_back(programs + "/" + name + ".asm");
  ProcessResult r = RunProcess(spec);
  // A failed assembly is recorded but does not stop the test, and the name is still returned.
  EXPECT_EQ(r.exitCode, 0) << "nasm failed on " << name << ":\n" << r.err << r.out;
  return fileName;
}

ProcessResult RunInPc(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                      const std::vector<std::pair<std::string, std::string>>& env) {
  ProcessSpec spec;
  spec.argv = {ToolPath("pcrun")};
  // Whatever follows the tool path, options such as --stats or the program and its arguments, is
  // passed through in order.
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = dir;
  spec.stdinText = input;
  spec.env = env;
  spec.timeoutSeconds = 60;
  return RunProcess(spec);
}

}  // namespace m2test
