/*
 * Assembles nasm sources into flat binaries and runs DOS command lines under DOSBox for the tests.
 * Assemble goes through AssembleTo in a temporary folder and reads the bytes back, and
 * AssembleFile reads a project source before calling AssembleTo. RunInDosbox writes a batch file
 * and a DOSBox configuration, runs DOSBox without a display, and reads the program's output and
 * exit code back from files it then removes.
 */
#include "tests/support/dos.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/process.h"

namespace m2test {

Bytes Assemble(const std::string& source, const std::vector<std::string>& defines) {
  TempDir dir;
  AssembleTo(source, dir / "out.bin", defines);
  return ReadBytes(dir / "out.bin");
}

void AssembleTo(const std::string& source, const std::string& outPath, const std::vector<std::string>& defines) {
  TempDir dir;
  WriteFile(dir / "src.asm", source);
  ProcessSpec spec;
  spec.argv = {"/usr/bin/nasm", "-f", "bin", "-I", SourcePath("examples/include") + "/", "-o", outPath};
  for (const auto& d : defines) spec.argv.push_back("-D" + d);
  spec.argv.push_back(dir / "src.asm");
  ProcessResult r = RunProcess(spec);
  ASSERT_EQ(r.exitCode, 0) << "nasm failed:\n" << r.err << r.out << "\nsource:\n" << source;
}

void AssembleFile(const std::string& relativePath, const std::string& outPath,
                  const std::vector<std::string>& defines) {
  AssembleTo(ReadFile(SourcePath(relativePath)), outPath, defines);
}

DosRun RunInDosbox(const std::string& dir, const std::string& commandLine) {
  // DOS batch files only see the exit code through IF ERRORLEVEL, so the batch
  // file tries every level from the top.
  std::string bat = "@echo off\r\n" + commandLine + " > OUT.TXT\r\n";
  // IF ERRORLEVEL n is true for any exit code of n or more, so the levels are tried from 255 down;
  // an exit code of 3 first matches level 3 and jumps to L3, which writes 3 to RC.TXT.
  for (int i = 255; i >= 0; --i) bat += "IF ERRORLEVEL " + std::to_string(i) + " GOTO L" + std::to_string(i) + "\r\n";
  for (int i = 0; i <= 255; ++i)
    bat += ":L" + std::to_string(i) + "\r\nECHO " + std::to_string(i) + ">RC.TXT\r\nGOTO END\r\n";
  bat += ":END\r\nexit\r\n";
  WriteFile(dir + "/RUN.BAT", bat);
  // Old results are removed first, so a run that does not finish leaves errorlevel at -1 and the
  // output empty.
  std::filesystem::remove(dir + "/OUT.TXT");
  std::filesystem::remove(dir + "/RC.TXT");
  TempDir confDir;
  std::string conf =
      "[sdl]\noutput=surface\n[cpu]\ncore=auto\ncycles=max\n[autoexec]\nmount c \"" + dir + "\"\nc:\nRUN.BAT\n";
  WriteFile(confDir / "dosbox.conf", conf);
  ProcessSpec spec;
  spec.argv = {"/usr/bin/dosbox", "-conf", confDir / "dosbox.conf", "-noconsole", "-exit"};
  spec.cwd = confDir.path();
  // The dummy drivers let DOSBox run with no screen or sound, and HOME points into the temporary
  // folder.
  spec.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", confDir.path()}};
  spec.timeoutSeconds = 60;
  ProcessResult r = RunProcess(spec);
  DosRun run;
  if (FileExists(dir + "/OUT.TXT")) run.output = ReadFile(dir + "/OUT.TXT");
  if (FileExists(dir + "/RC.TXT")) run.errorlevel = std::stoi(ReadFile(dir + "/RC.TXT"));
  std::filesystem::remove(dir + "/RUN.BAT");
  std::filesystem::remove(dir + "/OUT.TXT");
  std::filesystem::remove(dir + "/RC.TXT");
  return run;
}

}  // namespace m2test
