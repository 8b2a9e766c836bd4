// pellund as users run it: the real program on object files that nasm wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "respgen/pellund.h"
#include "tests/respgen/omf_fixture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using m2test::Crlf;
using m2test::FileExists;
using m2test::ReadFile;
using m2test::TempDir;
using pellundtest::Bytes;
using pellundtest::ObjectImporting;

// The name and version are fixed; the notice after them is the toolchain's own.
const std::string kBannerLine = "Pellund V2.0 " + std::string(pellund::kRightsNotice) + "\n";

// Builds the command line with the tool's path first and the test's arguments after it, runs it in
// `cwd`, and gives M2LIB the value `m2lib` only when `haveM2lib` is set. Otherwise M2LIB is
// removed, so a value in the caller's environment cannot add search folders.
m2test::ProcessResult RunPellund(const std::string& cwd, std::vector<std::string> arguments,
                                 const std::string& m2lib = "", bool haveM2lib = false) {
  m2test::ProcessSpec spec;
  spec.argv = {m2test::ToolPath("pellund")};
  spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
  spec.cwd = cwd;
  // The flag separates an M2LIB that is present but empty from one that is not there at all, which
  // an empty `m2lib` alone could not express.
  if (haveM2lib) spec.env = {{"M2LIB", m2lib}};
  else spec.unsetEnv = {"M2LIB"};
  return m2test::RunProcess(spec);
}

m2test::ProcessResult RunWithM2lib(const std::string& cwd, std::vector<std::string> arguments,
                                   const std::string& m2lib) {
  return RunPellund(cwd, std::move(arguments), m2lib, true);
}

// The parent folders are created first, so names such as "D:/LIB/BETA.OBJ" or "sub/PROG.OBJ"
// become real subfolders of the temporary folder.
void WriteObject(const std::string& path, const std::vector<std::string>& imports) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  m2test::WriteFile(path, ObjectImporting(imports));
}

// The line the tool prints for each module as it finds it: the module name, then the path it was
// found under, as the tool spells it.
std::string Progress(const std::string& module, const std::string& path) {
  return module + " ... in ... " + path + "\n";
}

// HELLO imports ALPHA and BETA, and ALPHA imports BETA again, so BETA is listed once. BETA lies
// only in a relative folder named "D:/LIB", so the backslashed M2LIB entry "D:\LIB" has to reach
// it as a host path, while output and response file keep the backslashes.
TEST(Pellund, WorkedExample) {
  TempDir dir;
  WriteObject(dir / "HELLO.OBJ", {"ALPHA", "BETA"});
  WriteObject(dir / "ALPHA.OBJ", {"BETA"});
  WriteObject(dir / "D:/LIB/BETA.OBJ", {});
  auto r = RunWithM2lib(dir.path(), {"HELLO"}, "D:\\LIB");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kBannerLine + Progress("HELLO", "HELLO.OBJ") + Progress("ALPHA", "ALPHA.OBJ") +
                       Progress("BETA", "D:\\LIB\\BETA.OBJ"));
  // One object per line, each but the last ending in "+", then the main module twice, then the
  // switches closed by ";". Every line ends in CR LF.
  EXPECT_EQ(ReadFile(dir / "HELLO.LNK"),
            "HELLO.OBJ+\r\nALPHA.OBJ+\r\nD:\\LIB\\BETA.OBJ\r\nHELLO\r\nHELLO\r\n/MAP/NOI/LI;\r\n");
}

// Only the second argument decides OS/2 mode. It counts when it begins with "/2", whether written
// apart or attached to the module name, with anything after it in either case. "/3", a bare "2"
// and "/x2" leave plain mode, and arguments after the second change nothing.
TEST(Pellund, Os2ModeSwitches) {
  TempDir dir;
  WriteObject(dir / "HELLO.OBJ", {"ALPHA"});
  WriteObject(dir / "ALPHA.OBJ", {});
  const std::string objects = "HELLO.OBJ+\nALPHA.OBJ\nHELLO\nHELLO\n";
  // OS/2 mode adds the DOSCALLS line and drops the ";" after the switches. Both texts are written
  // with "\n" and given CR LF line ends.
  const std::string os2 = Crlf(objects + "C:\\OS2\\DOSCALLS\n/MAP/NOI/LI\n");
  const std::string plain = Crlf(objects + "/MAP/NOI/LI;\n");
  struct Case {
    std::vector<std::string> arguments;
    // A reference is enough here, because `os2` and `plain` outlive every case.
    const std::string& file;
  } cases[] = {
      {{"HELLO", "/2"}, os2}, {{"HELLO/2"}, os2},        {{"HELLO", "/2X"}, os2},
      {{"HELLO/2x"}, os2},    {{"HELLO", "/3"}, plain},  {{"HELLO", "2"}, plain},
      {{"HELLO"}, plain},     {{"HELLO", "/x2"}, plain}, {{"HELLO", "/2", "/3", "extra"}, os2},
  };
  for (const Case& c : cases) {
    auto r = RunPellund(dir.path(), c.arguments);
    // The last argument is streamed out so that a failing check names its case.
    EXPECT_EQ(r.exitCode, 0) << c.arguments.back();
    EXPECT_EQ(r.out, kBannerLine + Progress("HELLO", "HELLO.OBJ") + Progress("ALPHA", "ALPHA.OBJ"))
        << c.arguments.back();
    EXPECT_EQ(ReadFile(dir / "HELLO.LNK"), c.file) << c.arguments.back();
  }
}

// The extension is stripped from the argument. The object file and the progress line use at most 8
// characters of what is left ("LongModu"), while the response file name and the program lines keep
// the whole stripped name. A folder in front ("sub/") stays in all of them.
TEST(Pellund, NamesTakenFromTheArgument) {
  struct Case {
    std::string argument;
    std::string objectFile;  // the main module's object file
    std::string module;      // as the progress line shows it
    std::string responseFile;
    std::string program;  // the executable and map lines
  } cases[] = {
      {"HELLO.MOD", "HELLO.OBJ", "HELLO", "HELLO.LNK", "HELLO"},
      {"HELLO.X.Y", "HELLO.X.OBJ", "HELLO.X", "HELLO.X.LNK", "HELLO.X"},
      {"LongModuleName", "LongModu.OBJ", "LongModu", "LongModuleName.LNK", "LongModuleName"},
      {"LongModuleName.mod", "LongModu.OBJ", "LongModu", "LongModuleName.LNK", "LongModuleName"},
      {"sub/PROG", "sub/PROG.OBJ", "sub/PROG", "sub/PROG.LNK", "sub/PROG"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, so no response file from one case is there for the next.
    TempDir dir;
    WriteObject(dir / c.objectFile, {});
    auto r = RunPellund(dir.path(), {c.argument});
    EXPECT_EQ(r.exitCode, 0) << c.argument;
    EXPECT_EQ(r.out, kBannerLine + Progress(c.module, c.objectFile)) << c.argument;
    // One module: a single object line without "+".
    EXPECT_EQ(ReadFile(dir / c.responseFile),
              Crlf(c.objectFile + "\n" + c.program + "\n" + c.program + "\n/MAP/NOI/LI;\n"))
        << c.argument;
  }
}

// Modules are listed in the order they are first seen. MAIN adds A and B, A adds C, B adds D (A is
// known), C adds E (MAIN and B are known), and D and E add nothing. The cycles through MAIN and
// E's import of itself end because known names are skipped.
TEST(Pellund, BreadthFirstWithSharedAndCyclicImports) {
  TempDir dir;
  WriteObject(dir / "MAIN.OBJ", {"A", "B"});
  WriteObject(dir / "A.OBJ", {"C"});
  WriteObject(dir / "B.OBJ", {"D", "A"});
  WriteObject(dir / "C.OBJ", {"MAIN", "B", "E"});
  WriteObject(dir / "D.OBJ", {"A", "C"});
  WriteObject(dir / "E.OBJ", {"E"});
  auto r = RunPellund(dir.path(), {"MAIN"});
  EXPECT_EQ(r.exitCode, 0);
  std::string progress;
  for (const char* m : {"MAIN", "A", "B", "C", "D", "E"}) progress += Progress(m, std::string(m) + ".OBJ");
  EXPECT_EQ(r.out, kBannerLine + progress);
  EXPECT_EQ(ReadFile(dir / "MAIN.LNK"),
            Crlf("MAIN.OBJ+\nA.OBJ+\nB.OBJ+\nC.OBJ+\nD.OBJ+\nE.OBJ\nMAIN\nMAIN\n/MAP/NOI/LI;\n"));
}

// "InOut" and "INOUT" are two modules, although only INOUT.OBJ exists and is found for both, each
// under its own spelling. "InOutModule" and "InOutMod" are both cut to "InOutMod" and count once.
TEST(Pellund, NamesDifferingInCaseAreTwoModulesOfOneFile) {
  TempDir dir;
  WriteObject(dir / "MAIN.OBJ", {"InOut", "INOUT", "InOutModule", "InOutMod"});
  WriteObject(dir / "INOUT.OBJ", {});
  WriteObject(dir / "InOutMod.OBJ", {});
  auto r = RunPellund(dir.path(), {"MAIN"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBannerLine + Progress("MAIN", "MAIN.OBJ") + Progress("InOut", "InOut.OBJ") +
                       Progress("INOUT", "INOUT.OBJ") + Progress("InOutMod", "InOutMod.OBJ"));
  EXPECT_EQ(ReadFile(dir / "MAIN.LNK"),
            Crlf("MAIN.OBJ+\nInOut.OBJ+\nINOUT.OBJ+\nInOutMod.OBJ\nMAIN\nMAIN\n/MAP/NOI/LI;\n"));
}

// The current folder is searched first, then each M2LIB entry in order, so Here comes from work
// and Both from lib1. Entries are split at ";" or ":", and each is shown with exactly one
// backslash after it, whether the entry had one or not. A ";" at the end is harmless. "lower" is
// found as lower.obj but shown as "lower.OBJ".
TEST(Pellund, M2libSearch) {
  TempDir dir;
  std::string abs = dir.path();
  WriteObject(dir / "work/MAIN.OBJ", {"Here", "Both", "Second", "lower"});
  WriteObject(dir / "work/Here.OBJ", {});
  WriteObject(dir / "lib1/Here.OBJ", {});
  WriteObject(dir / "lib1/Both.OBJ", {});
  WriteObject(dir / "lib2/Both.OBJ", {});
  WriteObject(dir / "lib2/Second.OBJ", {});
  WriteObject(dir / "lib2/lower.obj", {});  // found the DOS way
  const std::string tail = "MAIN\nMAIN\n/MAP/NOI/LI;\n";
  struct Case {
    std::string m2lib;
    std::string lib1, lib2;  // the directories as they are shown
  } cases[] = {
      {"../lib1;../lib2", "../lib1\\", "../lib2\\"},
      {abs + "/lib1:" + abs + "/lib2", abs + "/lib1\\", abs + "/lib2\\"},
      {"..\\lib1\\;..\\lib2\\", "..\\lib1\\", "..\\lib2\\"},
      {"../lib1;../lib2;", "../lib1\\", "../lib2\\"},
  };
  for (const Case& c : cases) {
    auto r = RunWithM2lib(dir / "work", {"MAIN"}, c.m2lib);
    EXPECT_EQ(r.exitCode, 0) << c.m2lib;
    EXPECT_EQ(r.out, kBannerLine + Progress("MAIN", "MAIN.OBJ") + Progress("Here", "Here.OBJ") +
                         Progress("Both", c.lib1 + "Both.OBJ") + Progress("Second", c.lib2 + "Second.OBJ") +
                         Progress("lower", c.lib2 + "lower.OBJ"))
        << c.m2lib;
    EXPECT_EQ(ReadFile(dir / "work/MAIN.LNK"), Crlf("MAIN.OBJ+\nHere.OBJ+\n" + c.lib1 + "Both.OBJ+\n" + c.lib2 +
                                                    "Second.OBJ+\n" + c.lib2 + "lower.OBJ\n" + tail))
        << c.m2lib;
  }
  // An empty entry ends the search; without M2LIB only the current directory counts.
  const std::string start = kBannerLine + Progress("MAIN", "MAIN.OBJ") + Progress("Here", "Here.OBJ");
  // The empty entry stops the search before lib2, so Second is not found. Exit code 1 follows,
  // with the message on standard output after the progress lines so far.
  auto r = RunWithM2lib(dir / "work", {"MAIN"}, "../lib1;;../lib2");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, start + Progress("Both", "../lib1\\Both.OBJ") + "\n--- cannot find Second\n");
  // Without M2LIB only the current folder is searched, and the walk stops at the first import that
  // lies elsewhere.
  r = RunPellund(dir / "work", {"MAIN"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, start + "\n--- cannot find Both\n");
}

// Each error of the walk: its exact output, exit code 1, and an existing
// response file left as it was.
class WalkErrors : public ::testing::Test {
 protected:
  // The old response file is longer than any new one, so a new text written over only part of it
  // would show as leftover lines.
  void SetUp() override { m2test::WriteFile(dir / "HELLO.LNK", kOld); }
  // Every stop of the walk is reported on standard output after the banner, with nothing on
  // standard error, exit code 1 and the old response file untouched.
  void ExpectStop(const m2test::ProcessResult& r, const std::string& out) {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kBannerLine + out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "HELLO.LNK"), kOld);
  }
  const std::string kOld = Crlf("OLD.OBJ\nOLD\nOLD\n/MAP/NOI/LI;\nsomething longer than the new text\n");
  TempDir dir;
};

// Neither no argument nor one empty argument names a module. ListDir then shows that nothing
// besides the old response file was created.
TEST_F(WalkErrors, Usage) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    auto r = RunPellund(dir.path(), arguments);
    ExpectStop(r, " usage: Pellund mainModule\n");
  }
  EXPECT_EQ(m2test::ListDir(dir.path()), std::vector<std::string>{"HELLO.LNK"});
}

// First the main module itself is missing. Then an import is missing even with /2 and an M2LIB
// entry, "lib", that names no folder here.
TEST_F(WalkErrors, CannotFind) {
  ExpectStop(RunPellund(dir.path(), {"HELLO"}), "\n--- cannot find HELLO\n");
  WriteObject(dir / "HELLO.OBJ", {"ALPHA", "InOut"});
  WriteObject(dir / "ALPHA.OBJ", {});
  ExpectStop(RunWithM2lib(dir.path(), {"HELLO", "/2"}, "lib"),
             Progress("HELLO", "HELLO.OBJ") + Progress("ALPHA", "ALPHA.OBJ") + "\n--- cannot find InOut\n");
}

// The file is found but cannot be opened. Below root, mode 0 is enough. Root passes permission
// checks, so the file is replaced by a link to a kernel setting that can only be written, and the
// test is skipped where no such file exists. The message shows the path as the search built it,
// with a backslash.
TEST_F(WalkErrors, CannotOpen) {
  WriteObject(dir / "HELLO.OBJ", {"ALPHA"});
  WriteObject(dir / "lib/ALPHA.OBJ", {});
  if (::geteuid() != 0) {
    ::chmod((dir / "lib/ALPHA.OBJ").c_str(), 0);
  } else {
    // Root reads any file; a write-only kernel setting refuses root too.
    const char* writeOnly = "/proc/sys/vm/drop_caches";
    int fd = ::open(writeOnly, O_RDONLY);
    // If the setting can be opened for reading, or does not exist, it would not make the open
    // fail.
    if (fd >= 0 || !FileExists(writeOnly)) {
      if (fd >= 0) ::close(fd);
      GTEST_SKIP() << "no file here that cannot be opened for reading";
    }
    // The object written above is removed so the link can take its name.
    std::filesystem::remove(dir / "lib/ALPHA.OBJ");
    std::filesystem::create_symlink(writeOnly, dir / "lib/ALPHA.OBJ");
  }
  ExpectStop(RunWithM2lib(dir.path(), {"HELLO"}, "lib"),
             Progress("HELLO", "HELLO.OBJ") + "\n--- cannot open lib\\ALPHA.OBJ\n");
}

TEST_F(WalkErrors, CannotRead) {
  // Reading the process's own memory at offset 0 fails: nothing is mapped there.
  WriteObject(dir / "HELLO.OBJ", {"ALPHA"});
  // The link is found and opened like any object file, so the failure comes only at the first
  // read.
  std::filesystem::create_symlink("/proc/self/mem", dir / "ALPHA.OBJ");
  ExpectStop(RunPellund(dir.path(), {"HELLO"}),
             Progress("HELLO", "HELLO.OBJ") + Progress("ALPHA", "ALPHA.OBJ") + "\n--- cannot read ALPHA.OBJ\n");
}

// Four cut copies of ALPHA, each of which ends the walk while a record is being read. Unlike the
// other stops, this message has no blank line before it.
TEST_F(WalkErrors, PastEndOfFile) {
  Bytes alpha = ObjectImporting({"BETA"});
  // In the first two cases, bytes of a new record follow all records before MODEND. The last case
  // cuts 3 bytes off the end of the BETA import comment, which sits just before MODEND.
  std::size_t modend = pellundtest::ModendOffset(alpha);
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"last byte a record type",
       pellundtest::Concat({Bytes(alpha.begin(), alpha.begin() + static_cast<std::ptrdiff_t>(modend)), Bytes{0x96}})},
      {"length cut after its low byte",
       pellundtest::Concat(
           {Bytes(alpha.begin(), alpha.begin() + static_cast<std::ptrdiff_t>(modend)), Bytes{0x96, 0x05}})},
      {"cut inside a data record", Bytes(alpha.begin(), alpha.begin() + static_cast<std::ptrdiff_t>(modend) / 2)},
      {"cut inside the import comment", Bytes(alpha.begin(), alpha.begin() + static_cast<std::ptrdiff_t>(modend) - 3)},
  };
  // HELLO imports ALPHA, so ALPHA is read second and both progress lines come before the message.
  WriteObject(dir / "HELLO.OBJ", {"ALPHA"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m2test::WriteFile(dir / "ALPHA.OBJ", c.bytes);
    ExpectStop(RunPellund(dir.path(), {"HELLO"}),
               Progress("HELLO", "HELLO.OBJ") + Progress("ALPHA", "ALPHA.OBJ") + "trying to read past e-o-f\n");
  }
}

// HELLO plus 256 imports are 257 names, while the table holds HELLO and M0 to M254. M255 is
// refused while HELLO is still being scanned, so no import's object file is ever looked for.
TEST_F(WalkErrors, The257thModule) {
  std::vector<std::string> imports;
  for (int i = 0; i < 256; ++i) imports.push_back(pellundtest::Numbered("M", i));
  WriteObject(dir / "HELLO.OBJ", imports);
  ExpectStop(RunPellund(dir.path(), {"HELLO"}),
             Progress("HELLO", "HELLO.OBJ") + "\n--- too many modules, no room for M255\n");
}

// HELLO and M0 to M254 are 256 modules. Each Mi imports HELLO and M(i+1) mod 255, both already
// known, so the table is exactly full and never asked to grow.
TEST(Pellund, A256ModuleProgramFillsTheTable) {
  TempDir dir;
  std::vector<std::string> imports;
  for (int i = 0; i < 255; ++i) imports.push_back(pellundtest::Numbered("M", i));
  // Each module also imports the next ones and the main module: nothing new.
  WriteObject(dir / "HELLO.OBJ", imports);
  std::string progress = Progress("HELLO", "HELLO.OBJ");
  std::string lines = "HELLO.OBJ+\n";
  for (int i = 0; i < 255; ++i) {
    std::string name = imports[static_cast<std::size_t>(i)];
    WriteObject(dir / (name + ".OBJ"), {"HELLO", imports[static_cast<std::size_t>((i + 1) % 255)]});
    progress += Progress(name, name + ".OBJ");
    // The last object line has no "+".
    lines += name + ".OBJ" + (i < 254 ? "+\n" : "\n");
  }
  auto r = RunPellund(dir.path(), {"HELLO"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBannerLine + progress);
  EXPECT_EQ(ReadFile(dir / "HELLO.LNK"), Crlf(lines + "HELLO\nHELLO\n/MAP/NOI/LI;\n"));
}

TEST(Pellund, ResponseFileReplacesAnExistingOne) {
  TempDir dir;
  WriteObject(dir / "HELLO.OBJ", {});
  // A longer file of the same name, in another letter case: DOS would open it.
  m2test::WriteFile(dir / "hello.lnk", std::string(5000, 'x'));
  // The existing "hello.lnk" is taken as the response file and rewritten under its own name, so no
  // HELLO.LNK appears. Its 5000 bytes must all be gone for the text to compare equal.
  auto r = RunPellund(dir.path(), {"HELLO"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"HELLO.OBJ", "hello.lnk"}));
  EXPECT_EQ(ReadFile(dir / "hello.lnk"), Crlf("HELLO.OBJ\nHELLO\nHELLO\n/MAP/NOI/LI;\n"));
}

TEST(Pellund, ResponseTextOnTheConsoleWhenTheFileCannotBeCreated) {
  TempDir dir;
  WriteObject(dir / "HELLO.OBJ", {"ALPHA"});
  WriteObject(dir / "ALPHA.OBJ", {});
  // A folder takes the response file's name, so the file cannot be created.
  std::filesystem::create_directory(dir / "HELLO.LNK");
  auto r = RunPellund(dir.path(), {"HELLO", "/2"});
  EXPECT_EQ(r.exitCode, 0);
  // The response text goes to standard output with plain "\n" line ends instead of CR LF, and the
  // run still ends with code 0.
  EXPECT_EQ(r.out, kBannerLine + Progress("HELLO", "HELLO.OBJ") + Progress("ALPHA", "ALPHA.OBJ") +
                       "HELLO.OBJ+\nALPHA.OBJ\nHELLO\nHELLO\nC:\\OS2\\DOSCALLS\n/MAP/NOI/LI\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "HELLO.LNK"));
}

// A response file that cannot be written whole never takes the place of
// the one before; a device behind a link is written directly and stays.
TEST(Pellund, AFailedWriteLeavesThePreviousResponseFile) {
  {
    TempDir dir;
    WriteObject(dir / "HELLO.OBJ", {});
    m2test::WriteFile(dir / "HELLO.LNK", "the one before\r\n");
    m2test::ProcessSpec spec;
    spec.argv = {m2test::ToolPath("pellund"), "HELLO"};
    spec.cwd = dir.path();
    // The fault setting makes writing HELLO.LNK fail part way.
    spec.env = m2test::FaultEnv({{"M2FAULT_WRITE", "HELLO.LNK:5"}});
    auto r = m2test::RunProcess(spec);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kBannerLine + Progress("HELLO", "HELLO.OBJ") + "\n--- cannot write HELLO.LNK\n");
    // The old text stays whole, and ListDir shows that no other file was left behind.
    EXPECT_EQ(m2test::ReadFile(dir / "HELLO.LNK"), "the one before\r\n");
    EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"HELLO.LNK", "HELLO.OBJ"}));
  }
  TempDir dir;
  WriteObject(dir / "HELLO.OBJ", {});
  // Writes to /dev/full fail for lack of space.
  std::filesystem::create_symlink("/dev/full", dir / "HELLO.LNK");
  auto r = RunPellund(dir.path(), {"HELLO"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBannerLine + Progress("HELLO", "HELLO.OBJ") + "\n--- cannot write HELLO.LNK\n");
  // The link is still a link to the device, so the device was written through it and not replaced
  // by a new file.
  EXPECT_EQ(std::filesystem::read_symlink(dir / "HELLO.LNK"), "/dev/full");
  EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"HELLO.LNK", "HELLO.OBJ"}));
}

// The example's script is run twice, once for the folder with Hello and InOut and once for its
// "lib" subfolder with Terminal and Strings. The order in the expected output comes from the
// import comments the script writes.
TEST(Pellund, TheBundledOmfExample) {
  // The example's own build: nasm objects with import comments from its script.
  TempDir dir;
  for (const auto& [folder, modules] :
       {std::pair<std::string, std::vector<std::string>>{"", {"Hello", "InOut"}}, {"/lib", {"Terminal", "Strings"}}}) {
    m2test::ProcessSpec build;
    build.argv = {"/bin/sh", m2test::SourcePath("examples/omf/build.sh"), dir.path() + folder};
    build.argv.insert(build.argv.end(), modules.begin(), modules.end());
    auto b = m2test::RunProcess(build);
    // ASSERT ends the test if the script or nasm fails, and shows the script's standard error.
    ASSERT_EQ(b.exitCode, 0) << b.err;
  }
  auto r = RunWithM2lib(dir.path(), {"Hello/2"}, "lib");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBannerLine + Progress("Hello", "Hello.OBJ") + Progress("InOut", "InOut.OBJ") +
                       Progress("Strings", "lib\\Strings.OBJ") + Progress("Terminal", "lib\\Terminal.OBJ"));
  EXPECT_EQ(ReadFile(dir / "Hello.LNK"),
            Crlf("Hello.OBJ+\nInOut.OBJ+\nlib\\Strings.OBJ+\nlib\\Terminal.OBJ\nHello\nHello\n"
                 "C:\\OS2\\DOSCALLS\n/MAP/NOI/LI\n"));
}

}  // namespace
