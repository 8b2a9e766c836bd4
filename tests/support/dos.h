// Real 8086 code for the tests: nasm assembles it, DOSBox runs what the
// linker makes of it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace m2test {

// Assembles a nasm source (flat binary output) with the project's assembler
// include folder on the include path. Fails the calling test on an error.
Bytes Assemble(const std::string& source, const std::vector<std::string>& defines = {});
// Same, writing the result to a file.
void AssembleTo(const std::string& source, const std::string& outPath, const std::vector<std::string>& defines = {});

// Assembles a source file of the project (path relative to the top folder).
void AssembleFile(const std::string& relativePath, const std::string& outPath,
                  const std::vector<std::string>& defines = {});

struct DosRun {
  std::string output;   // what the program wrote to standard output, as a DOS file
  int errorlevel = -1;  // the exit code DOS reported; -1 when the run did not finish
};

// Runs `commandLine` in DOSBox with `dir` mounted as C: and made current.
// Standard output is redirected to a file of the folder.
DosRun RunInDosbox(const std::string& dir, const std::string& commandLine);

}  // namespace m2test
