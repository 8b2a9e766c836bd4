// The largest program the formats allow, generated: its outputs stay byte for
// byte what the linker wrote before it was tuned for speed, in every option
// set, and the same from run to run.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/linker/tarvik_fixture.h"

namespace m2test {
namespace {

ProcessResult RunCommand(std::vector<std::string> argv) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  return RunProcess(spec);
}

std::string Sha256(const std::string& path) { return RunCommand({"/usr/bin/sha256sum", path}).out.substr(0, 64); }

struct Expected {
  std::vector<std::string> options;
  const char* exe;
  const char* dbg;
  const char* console;
};

// Recorded from the linker before its performance work.
const Expected kRecorded[] = {
    {{},
     "16fffca1e58bd57960119541e9469a8ac3b1d4cdfe359678b50b0555090c3140",
     "e084e80d619194f6b6ced641b28f6ac194527a5c79b0c06bf6d655441195aa48",
     "00f29aa81c97829da1b49959c0122e6310ef92c504c919844a9899b50fc613c5"},
    {{"/o"},
     "b845eb75ae769c104b6fa9d929f63529343bce575021805a79d9f8d60a46fb11",
     "16f604dbbc27da6c67a2e99b7384b6ba153ebdc492d21db1da97b253bcba369c",
     "cb704bd3fb78afa5762f9ec241a2cfa11aa003bafb2d13f42a666442e4215503"},
    {{"/swap"},
     "16fffca1e58bd57960119541e9469a8ac3b1d4cdfe359678b50b0555090c3140",
     "e084e80d619194f6b6ced641b28f6ac194527a5c79b0c06bf6d655441195aa48",
     "00f29aa81c97829da1b49959c0122e6310ef92c504c919844a9899b50fc613c5"},
    {{"/o", "/swap"},
     "784a688bf3ff20da1cbdd95cb814c3f6cfec56bb61cd5b478990d92e98d5963f",
     "189578e1255c635f6a92b5f889cd52662e75b1b619b2c668e0c7338f7803b1ca",
     "01837aafadb7e0b01ca30888ba0a172d48632880b5d9c34803044f543da267e6"},
    {{"/l"},
     "16fffca1e58bd57960119541e9469a8ac3b1d4cdfe359678b50b0555090c3140",
     "33e4bf7352f9134a61576d6945998806b505fc1cbbb8beb1d997a422077bb8a2",
     "00f29aa81c97829da1b49959c0122e6310ef92c504c919844a9899b50fc613c5"},
    // The line numbers wait in the table store with the procedures.
    {{"/l", "/swap"},
     "16fffca1e58bd57960119541e9469a8ac3b1d4cdfe359678b50b0555090c3140",
     "33e4bf7352f9134a61576d6945998806b505fc1cbbb8beb1d997a422077bb8a2",
     "00f29aa81c97829da1b49959c0122e6310ef92c504c919844a9899b50fc613c5"},
};

// What a directory holds.
std::set<std::string> Listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(TarvikScale, LargestProgramOutputsAreUnchanged) {
  TarvikRun t;
  ProcessResult gen = RunCommand({std::string(M2_BINARY_DIR) + "/bench/m2gen", t.dir.path(), "255"});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  for (const Expected& e : kRecorded) {
    std::vector<std::string> args{"Main"};
    args.insert(args.end(), e.options.begin(), e.options.end());
    std::string label = e.options.empty() ? "(none)" : e.options[0] + (e.options.size() > 1 ? " " + e.options[1] : "");
    for (int run = 0; run < 2; ++run) {
      ProcessResult r = t.Link(args);
      ASSERT_EQ(r.exitCode, 0) << label << r.out.substr(r.out.size() > 500 ? r.out.size() - 500 : 0);
      WriteFile(t.dir / "console.txt", r.out);
      EXPECT_EQ(Sha256(t.dir / "Main.EXE"), e.exe) << label;
      EXPECT_EQ(Sha256(t.dir / "Main.DBG"), e.dbg) << label;
      EXPECT_EQ(Sha256(t.dir / "console.txt"), e.console) << label;
    }
  }
}

// With the swap file the tables of the modules go to a file without a name
// in the swap file's directory: many windows' worth on this program. Its
// failures stop the link like those of the swap file, and where the file
// system has no unnamed files a file that is taken away at once serves.
TEST(TarvikScale, TheSwapFilesTableStoreFailsCleanlyAndLeavesNothing) {
  TarvikRun t;
  ProcessResult gen = RunCommand({std::string(M2_BINARY_DIR) + "/bench/m2gen", t.dir.path(), "255"});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  std::filesystem::create_directory(t.dir / "swap");
  const std::set<std::string> before = Listing(t.dir.path());

  struct Case {
    const char* fault;
    const char* message;  // empty: the link succeeds
  } cases[] = {
      {"M2FAULT_WRITE", "error writing swap file"},
      {"M2FAULT_READ", "error reading swap file"},
      {"M2FAULT_OPEN", ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(t.dir / "Main.EXE");
    std::filesystem::remove(t.dir / "Main.DBG");
    ProcessResult r = t.Link({"Main", "/o", "/swap", "swap"}, FaultEnv({{c.fault, "<unnamed>"}}));
    if (*c.message != 0) {
      EXPECT_EQ(r.exitCode, 1) << c.fault;
      EXPECT_NE(r.out.find("\n--- " + std::string(c.message) + "\n at file position "), std::string::npos)
          << c.fault << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
      EXPECT_EQ(Listing(t.dir.path()), before) << c.fault;
    } else {
      ASSERT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
      EXPECT_EQ(Sha256(t.dir / "Main.EXE"), kRecorded[3].exe);
      EXPECT_EQ(Sha256(t.dir / "Main.DBG"), kRecorded[3].dbg);
      std::set<std::string> after = Listing(t.dir.path());
      after.erase("Main.EXE");
      after.erase("Main.DBG");
      EXPECT_EQ(after, before);
    }
    EXPECT_TRUE(std::filesystem::is_empty(t.dir / "swap")) << c.fault;
  }
}

}  // namespace
}  // namespace m2test
