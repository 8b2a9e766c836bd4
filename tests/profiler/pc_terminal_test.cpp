// The PC on a terminal, as a user at it meets the program: Ctrl-C reaches
// the program as Ctrl-Break, and while the program waits for a key the
// clock follows real time. With piped input no real time is used, and a
// program that polls after the input has ended is ended.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/profiler/pc_programs.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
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

// The ticks the program counted, from "key after N" or "none after N".
int TicksShown(const std::string& screen) {
  std::smatch m;
  if (!std::regex_search(screen, m, std::regex("(key|none) after ([0-9]+)"))) return -1;
  return std::stoi(m[2].str());
}

struct WaitCase {
  std::string name;
  std::vector<std::string> defines;  // for programs/waitkey.asm
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class PcTimeWhileWaiting : public ::testing::TestWithParam<WaitCase> {};

// A key typed a second after the program began to wait: the BIOS tick count
// has moved about 18 ticks. Racing, a poll loop saw hundreds; a blocking
// wait saw none. The bounds are generous: only the pace is checked.
TEST_P(PcTimeWhileWaiting, TheClockFollowsRealTime) {
  TempDir dir;
  std::string exe = BuildProgram("waitkey", dir.path(), GetParam().defines);
  PtyProcess pty({ToolPath("pcrun"), exe}, dir.path());
  ASSERT_TRUE(pty.WaitFor("ready"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  pty.Send("x");
  ASSERT_EQ(pty.Wait(), 0) << pty.Screen();
  int ticks = TicksShown(pty.Screen());
  EXPECT_GE(ticks, 12) << pty.Screen();
  EXPECT_LE(ticks, 60) << pty.Screen();
}

INSTANTIATE_TEST_SUITE_P(Waits, PcTimeWhileWaiting,
                         ::testing::Values(WaitCase{"Polling", {}}, WaitCase{"Blocking", {"BLOCK"}}),
                         [](const ::testing::TestParamInfo<WaitCase>& p) { return p.param.name; });

// A line read through handle 0 waits for its keys with the registers as
// the program gave them; the line comes back whole.
TEST(PcTimeWhileWaiting, ALineReadThroughHandle0WaitsForItsKeys) {
  TempDir dir;
  std::string exe = BuildProgram("readline", dir.path());
  // The bytes as the program writes them (the echo, CR and LF), not its screen.
  setenv("HALVEX_SCREEN", "0", 1);
  PtyProcess pty({ToolPath("pcrun"), exe}, dir.path());
  unsetenv("HALVEX_SCREEN");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pty.Send("he");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pty.Send("llo\r");
  EXPECT_EQ(pty.Wait(), 3) << pty.Screen();
  EXPECT_NE(pty.Screen().find("hello\r\r\nhello\r\r\n"), std::string::npos) << pty.Screen();
}

// "Press a key within 18 ticks": nobody does, and about a second passes.
TEST(PcTimeWhileWaiting, ATimeoutTakesItsRealTime) {
  TempDir dir;
  std::string exe = BuildProgram("waitkey", dir.path(), {"LIMIT=18"});
  auto begin = std::chrono::steady_clock::now();
  PtyProcess pty({ToolPath("pcrun"), exe}, dir.path());
  ASSERT_EQ(pty.Wait(), 0) << pty.Screen();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(TicksShown(pty.Screen()), 18) << pty.Screen();
  EXPECT_GE(seconds, 0.6);
  EXPECT_LE(seconds, 10.0);
}

// An idle program is no runaway: ticks spent waiting do not count.
TEST(PcTimeWhileWaiting, TheRunawayLimitSparesAWaitingProgram) {
  TempDir dir;
  std::string exe = BuildProgram("waitkey", dir.path(), {"LIMIT=18"});
  setenv("HALVEX_LIMIT", "200000", 1);
  PtyProcess pty({ToolPath("pcrun"), exe}, dir.path());
  unsetenv("HALVEX_LIMIT");
  ASSERT_EQ(pty.Wait(), 0) << pty.Screen();
  EXPECT_EQ(TicksShown(pty.Screen()), 18) << pty.Screen();
  EXPECT_EQ(pty.Screen().find("runaway"), std::string::npos) << pty.Screen();
}

// With piped input no real time is used: the figures repeat exactly, and a
// program that polls on after the input has ended is ended (as on
// Ctrl-Break) at its 1000th poll that finds no key.
TEST(PcPipedInput, PollingAfterTheEndIsEndedAndRunsRepeat) {
  for (const char* poll : {"POLL=1", "POLL=2", "POLL=3"}) {
    TempDir dir;
    std::string exe = BuildProgram("pollend", dir.path(), {poll});
    ProcessResult r = RunInPc(dir.path(), {"--stats", exe}, "ab");
    EXPECT_EQ(r.exitCode, 130) << poll << r.err;
    EXPECT_EQ(r.out, std::string(9, '.')) << poll;
    ProcessResult again = RunInPc(dir.path(), {"--stats", exe}, "ab");
    EXPECT_EQ(again.err, r.err) << poll;
  }
  // A program that waits for keys is paced by them: the same figures too.
  TempDir dir;
  std::string exe = BuildProgram("waitkey", dir.path(), {"BLOCK"});
  ProcessResult r = RunInPc(dir.path(), {"--stats", exe}, "x");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(TicksShown(r.out), 0) << r.out;
  EXPECT_EQ(RunInPc(dir.path(), {"--stats", exe}, "x").err, r.err);
}

}  // namespace
}  // namespace m2test
