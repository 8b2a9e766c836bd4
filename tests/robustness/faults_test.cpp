// Every tool against a full disk and an input it may not read: it ends with
// its message and exit code, and leaves no output that looks complete but is
// not. The faults come from the preloaded tests/support/faultinject.c.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/dos.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace m2test {
namespace {

struct FaultCase {
  const char* what;
  std::vector<std::string> argv;  // argv[0]: a tool's name
  std::vector<std::pair<std::string, std::string>> faults;
  std::string input;
  int exitCode;
  std::string message;               // what the console shows
  std::vector<std::string> absent;   // files that must not be left behind
  std::vector<std::string> present;  // files that must be there
};

// The example program linked with line numbers, and the OMF example, in one folder.
class Faults : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const char* m : {"System", "Terminal", "Maths", "Hello"})
      AssembleFile(std::string("examples/program/") + m + ".asm", *dir_ / (std::string(m) + ".M2O"));
    AssembleFile("examples/program/M2PROCS.asm", *dir_ / "M2PROCS.BIN");
    ProcessSpec link;
    link.argv = {ToolPath("tarvik"), "Hello", "/l"};
    link.cwd = dir_->path();
    ASSERT_EQ(RunProcess(link).exitCode, 0);
    ProcessSpec omf;
    omf.argv = {"/bin/sh", SourcePath("examples/omf/build.sh"), dir_->path(), "Hello", "InOut", "Terminal", "Strings"};
    ProcessResult built = RunProcess(omf);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // The OMF example's main module must not meet the linked program's files.
    ASSERT_TRUE(FileExists(*dir_ / "Hello.OBJ"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};

TempDir* Faults::dir_ = nullptr;

TEST_F(Faults, EachToolMeetsAFullDiskAndAnUnreadableInput) {
  const std::vector<FaultCase> cases = {
      {"vistrel: the disk fills while the map is written",
       {"vistrel", "Hello"},
       {{"M2FAULT_WRITE", "Hello.map:300"}},
       "",
       7,
       " ---- error writing .MAP file\n",
       {"Hello.map"},
       {}},
      {"vistrel: the debug file may not be read",
       {"vistrel", "Hello"},
       {{"M2FAULT_OPEN", "Hello.DBG"}},
       "",
       7,
       " ---- cannot open dbg file\n",
       {"Hello.map"},
       {}},
      {"pellund: the disk fills while the response file is written",
       {"pellund", "Hello"},
       {{"M2FAULT_WRITE", "Hello.LNK:10"}},
       "",
       1,
       "--- cannot write Hello.LNK\n",
       {"Hello.LNK"},
       {}},
      {"pellund: an object file may not be read",
       {"pellund", "Hello"},
       {{"M2FAULT_OPEN", "InOut.OBJ"}},
       "",
       1,
       "--- cannot open InOut.OBJ\n",
       {"Hello.LNK"},
       {}},
      {"halvex: the disk fills while the report is written",
       {"halvex", "Hello"},
       {{"M2FAULT_WRITE", "STATS.TXT:40"}, {"HALVEX_TICK", "500"}},
       "aSTATS.TXT\r",
       0,
       " --- error writing stats file",
       {"STATS.TXT"},
       {}},
      {"halvex: the debug file may not be read",
       {"halvex", "Hello"},
       {{"M2FAULT_OPEN", "Hello.DBG"}},
       "a",
       0,
       " --- cannot open .DBG file\n",
       {},
       {}},
      {"halvex: the program may not be read",
       {"halvex", "Hello"},
       {{"M2FAULT_OPEN", "Hello.EXE"}},
       "",
       0,
       " --- exec failed",
       {},
       {}},
      // A Commands run (every entry empty) makes a whole new file; the user
      // then names another one.
      {"lumocfg: the disk is full for the configuration file",
       {"lumocfg"},
       {{"M2FAULT_WRITE", "LUMO.CFG:0"}},
       "c\r" + std::string(108, '\r') + "q\r\rOTHER.CFG\r",
       0,
       " --- error writing output\n",
       {"LUMO.CFG"},
       {"OTHER.CFG", "LUMO.HLP"}},
  };
  for (const FaultCase& c : cases) {
    for (const std::string& f : c.absent) std::filesystem::remove(*dir_ / f);
    for (const std::string& f : c.present) std::filesystem::remove(*dir_ / f);
    ProcessSpec spec;
    spec.argv = c.argv;
    spec.argv[0] = ToolPath(c.argv[0]);
    spec.cwd = dir_->path();
    spec.env = FaultEnv(c.faults);
    spec.stdinText = c.input;
    ProcessResult r = RunProcess(spec);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << r.out;
    for (const std::string& f : c.absent) EXPECT_FALSE(FileExists(*dir_ / f)) << c.what << ": " << f;
    for (const std::string& f : c.present) EXPECT_TRUE(FileExists(*dir_ / f)) << c.what << ": " << f;
  }
}

}  // namespace
}  // namespace m2test
