// The PC on a terminal, as a user at it meets the program: Ctrl-C reaches
// the program as Ctrl-Break.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/profiler/pc_programs.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"

namespace m2test {
namespace {

struct BreakCase {
  std::string name;
  std::vector<std::string> defines;  // for programs/breaks.asm
  std::string keysAfter;             // typed after the Ctrl-C
  bool goesOn;                       // the program's handler lets it go on
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class PcCtrlBreak : public ::testing::TestWithParam<BreakCase> {};

// The program writes "ready" and then calls DOS in a loop; Ctrl-C comes once
// it is there. DOS echoes ^C and calls INT 23H.
TEST_P(PcCtrlBreak, ReachesTheProgramThroughInt23) {
  const BreakCase& c = GetParam();
  TempDir dir;
  std::string exe = BuildProgram("breaks", dir.path(), c.defines);
  PtyProcess pty({ToolPath("pcrun"), exe}, dir.path());
  ASSERT_TRUE(pty.WaitFor("ready"));
  pty.Send("\x03");
  ASSERT_TRUE(pty.WaitFor("^C")) << pty.Screen();
  if (!c.keysAfter.empty()) pty.Send(c.keysAfter);
  int code = pty.Wait();
  if (c.goesOn) {
    EXPECT_EQ(code, 5) << pty.Screen();
    EXPECT_NE(pty.Screen().find("breaks 1"), std::string::npos) << pty.Screen();
  } else {
    // Ended by Ctrl-Break: pcrun says so with 130, as a shell would.
    EXPECT_EQ(code, 130) << pty.Screen();
    EXPECT_EQ(pty.Screen().find("breaks"), std::string::npos) << pty.Screen();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, PcCtrlBreak,
    ::testing::Values(BreakCase{"DefaultEndsTheProgram", {"HANDLER=0"}, "", false},
                      BreakCase{"IretGoesOn", {"HANDLER=1"}, "", true},
                      BreakCase{"RetfWithCarryEnds", {"HANDLER=2"}, "", false},
                      BreakCase{"RetfWithoutCarryGoesOn", {"HANDLER=3"}, "", true},
                      // Waiting for a key (08H): the break comes first, then the
                      // function waits again and takes the key.
                      BreakCase{"WhileWaitingForAKey", {"HANDLER=1", "LOOPFN=08h"}, "x", true},
                      BreakCase{"WaitingWithTheDefaultHandler", {"HANDLER=0", "LOOPFN=08h"}, "", false},
                      // With the break flag on, any function checks (2CH: the time).
                      BreakCase{"AnyFunctionWithBreakOn", {"HANDLER=1", "LOOPFN=2Ch", "BREAKON"}, "", true}),
    [](const ::testing::TestParamInfo<BreakCase>& p) { return p.param.name; });

// With the break flag off, a function outside the console set does not
// check: the program runs on, and only a second Ctrl-C ends pcrun itself.
TEST(PcCtrlBreakHost, SecondCtrlCEndsTheHostWhenTheProgramDoesNotEnd) {
  TempDir dir;
  std::string exe = BuildProgram("breaks", dir.path(), {"HANDLER=1", "LOOPFN=2Ch"});
  PtyProcess pty({ToolPath("pcrun"), exe}, dir.path());
  ASSERT_TRUE(pty.WaitFor("ready"));
  pty.Send("\x03");
  // Generous: the program is seen to go on after the first Ctrl-C.
  EXPECT_EQ(pty.Wait(0.5), -1) << pty.Screen();
  pty.Send("\x03");
  EXPECT_EQ(pty.Wait(), 130);
  EXPECT_EQ(pty.Screen().find("^C"), std::string::npos) << pty.Screen();
  EXPECT_EQ(pty.Screen().find("breaks"), std::string::npos) << pty.Screen();
  EXPECT_NE(pty.Settings().c_lflag & ICANON, 0u) << "the terminal is restored";
}

}  // namespace
}  // namespace m2test
