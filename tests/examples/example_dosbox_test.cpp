// The example program, linked by tarvik in each memory model with and
// without "/O" and "/SWAP", runs in DOSBox and in the embedded PC and prints
// what it should: the proof that header, relocations, entry point,
// data-segment words and every fixup kind are right, and that the PC runs
// what the linker makes as DOS does.
#include <gtest/gtest.h>

#include "tests/linker/tarvik_fixture.h"
#include "tests/profiler/pc_programs.h"
#include "tests/support/dos.h"

namespace m2test {
namespace {

const char* const kModules[] = {"System", "Terminal", "Maths", "Hello"};

struct Model {
  const char* define;
  const char* name;
};

class ExampleInDosbox : public testing::TestWithParam<Model> {};

TEST_P(ExampleInDosbox, RunsTheSameWithEveryOption) {
  const Model model = GetParam();
  TarvikRun t;
  for (const char* m : kModules)
    AssembleFile(std::string("examples/program/") + m + ".asm", t.dir / (std::string(m) + ".M2O"),
                 {std::string("MODEL=") + model.define});
  AssembleFile("examples/program/M2PROCS.asm", t.dir / "M2PROCS.BIN");

  std::string expected =
      "Hello from the Tarvik example\r\n"
      "7 squared is 49\r\n"
      "Maths' total through its segment: 149\r\n"
      "Maths' total through the data group: 149\r\n"
      "Count was called this often: 3\r\n"
      "21 twice plus ten: 52\r\n";
  if (std::string(model.name) == "small") expected += "Numbers written so far: 5\r\n";
  expected += "Goodbye\r\n";

  Bytes plain, optimized;
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"/o"}, {"/swap"}, {"/o", "/swap"}}) {
    std::vector<std::string> args{"Hello"};
    args.insert(args.end(), options.begin(), options.end());
    ProcessResult link = t.Link(args);
    ASSERT_EQ(link.exitCode, 0) << link.out;
    Bytes exe = ReadBytes(t.dir / "Hello.EXE");
    if (options.empty()) plain = exe;
    if (options.size() == 1 && options[0] == "/o") optimized = exe;
    // Without /O the swap file changes where the code waits, not what is written.
    if (options.size() == 1 && options[0] == "/swap") {
      EXPECT_EQ(exe, plain) << model.name;
    }
    DosRun run = RunInDosbox(t.dir.path(), "HELLO");
    EXPECT_EQ(run.output, expected) << model.name << " " << (options.empty() ? "" : options[0]);
    EXPECT_EQ(run.errorlevel, 0);
    ProcessResult pc = RunInPc(t.dir.path(), {"HELLO.EXE"});
    EXPECT_EQ(pc.out, expected) << model.name << " " << (options.empty() ? "" : options[0]) << pc.err;
    EXPECT_EQ(pc.exitCode, 0);
  }
  // /O removed Maths.Unused.
  EXPECT_LT(optimized.size(), plain.size());
}

INSTANTIATE_TEST_SUITE_P(Models, ExampleInDosbox,
                         testing::Values(Model{"M2O_LARGE", "large"}, Model{"M2O_MEDIUM", "medium"},
                                         Model{"M2O_SMALL", "small"}),
                         [](const testing::TestParamInfo<Model>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace m2test
