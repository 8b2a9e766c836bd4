// The whole run's profile in process: the stack walk over hand-made code and
// stack frames in the PC's memory, and the callgrind text of a small profile.
#include "profiler/wholeprofile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "profiler/callgrind.h"
#include "profiler/pc/memory.h"
#include "tests/debuginfo/dbgbuilder.h"
#include "tests/support/files.h"

namespace m2::profiler {
namespace {

using m2test::DbgBuilder;

// Where DOS loaded the program: module A's code at 1000H, B's at 1010H.
constexpr std::uint16_t kA = 0x1000;
constexpr std::uint16_t kB = 0x1010;
constexpr std::uint16_t kStack = 0x2000;

// Module A: Outer calls Caller far (from offset D0H), Caller calls Callee
// near (10H), B.Far far (20H) and DOS (30H); Callee calls itself (48H);
// Flat sets up no frame. Every procedure but Flat starts with PUSH BP;
// MOV BP,SP.
DbgBuilder Program() {
  return DbgBuilder()
      .Header(0x81, 0xC0, 0)
      .Module("A", 0, 0x100)
      .Proc("Caller", 0x02)
      .Lines({{10, 0x02}, {11, 0x10}, {12, 0x20}, {13, 0x30}, {14, 0x38}})
      .Proc("Callee", 0x40)
      .Lines({{20, 0x40}, {21, 0x48}, {22, 0x50}})
      .Proc("Flat", 0x80)
      .Proc("Outer", 0xC0)
      .Lines({{30, 0xC0}, {31, 0xD0}, {32, 0xE0}})
      .Module("B", 0x10, 0x20)
      .Proc("Far", 0x02)
      .Data("A", 0x12, 0)
      .Data("B", 0x12, 0);
}

void Code(pc::Memory& memory, std::uint16_t segment, std::uint16_t offset, std::vector<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) memory.Write8(segment, offset++, b);
}

void FillCode(pc::Memory& memory) {
  for (std::uint16_t i = 0; i < 0x120; ++i) memory.Write8(kA, i, 0x90);  // NOPs
  Code(memory, kA, 0x02, {0x55, 0x89, 0xE5});
  Code(memory, kA, 0x10, {0xE8, 0x2D, 0x00});                    // CALL 0040H (near): back at 13H
  Code(memory, kA, 0x20, {0x9A, 0x02, 0x00, 0x10, 0x10});        // CALL 1010:0002: back at 25H
  Code(memory, kA, 0x30, {0xCD, 0x21});                          // INT 21H: back at 32H
  Code(memory, kA, 0x40, {0x55, 0x89, 0xE5});                    // Callee
  Code(memory, kA, 0x48, {0xE8, 0xF5, 0xFF});                    // CALL 0040H: back at 4BH
  Code(memory, kA, 0x50, {0x5D, 0xC3});                          // POP BP; RET
  Code(memory, kA, 0xC0, {0x55, 0x8B, 0xEC});                    // Outer
  Code(memory, kA, 0xD0, {0x9A, 0x02, 0x00, 0x00, 0x10});        // CALL 1000:0002: back at D5H
  Code(memory, kB, 0x02, {0x55, 0x8B, 0xEC, 0x90, 0x90, 0x90});  // Far
  Code(memory, kB, 0x10, {0x5D, 0xCB});                          // POP BP; RETF
}

// The stack of Outer and Caller: Caller's frame at FF00H (its return into
// Outer above it), Outer's at FF10H, whose return address leads nowhere.
void CallerFrames(pc::Memory& memory) {
  memory.Write16(kStack, 0xFF00, 0xFF10);
  memory.Write16(kStack, 0xFF02, 0x00D5);
  memory.Write16(kStack, 0xFF04, kA);
  memory.Write16(kStack, 0xFF10, 0x0000);
  memory.Write16(kStack, 0xFF12, 0x1234);
  memory.Write16(kStack, 0xFF14, 0x5678);
}

struct Word {
  std::uint16_t at, value;
};

struct WalkCase {
  std::string name;
  TickRegisters registers;
  std::vector<Word> stack;      // words written on the stack above the callers' frames
  std::string leaf;             // function:line of the tick
  std::set<std::string> calls;  // "caller:line>callee ticks"
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class StackWalk : public ::testing::TestWithParam<WalkCase> {};

TickRegisters At(std::uint16_t cs, std::uint16_t ip, std::uint16_t sp, std::uint16_t bp) {
  return TickRegisters{cs, ip, kStack, sp, bp};
}

const std::set<std::string> kFromOuter = {"A_Outer:31>A_Caller 1"};

std::set<std::string> With(std::set<std::string> calls, const std::string& more) {
  calls.insert(more);
  return calls;
}

TEST_P(StackWalk, AcceptsOnlyFramesThatCheckOut) {
  const WalkCase& c = GetParam();
  pc::Memory memory;
  FillCode(memory);
  CallerFrames(memory);
  for (const Word& w : c.stack) memory.Write16(kStack, w.at, w.value);

  WholeProfile profile;
  const DbgBuilder program = Program();
  const std::string& bytes = program.bytes();
  dbg::DbgReader reader(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  profile.Read(reader);
  profile.Start(kA, memory);
  profile.Sample(c.registers, memory);

  CallgrindProfile result = profile.Collect();
  EXPECT_EQ(result.totalTicks, 1u);
  std::string leaf;
  for (const auto& fn : result.functions)
    for (auto [line, ticks] : fn.lines)
      if (ticks != 0) leaf += fn.name + ":" + std::to_string(line);
  EXPECT_EQ(leaf, c.leaf);
  std::set<std::string> calls;
  for (const auto& call : result.calls)
    calls.insert(result.functions[call.caller].name + ":" + std::to_string(call.line) + ">" +
                 result.functions[call.callee].name + " " + std::to_string(call.ticks));
  EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StackWalk,
    ::testing::Values(
        // Callee's frame at FEF0H: the saved BP of Caller, the near return.
        WalkCase{"NearCallInTheBody",
                 At(kA, 0x45, 0xFEE8, 0xFEF0),
                 {{0xFEF0, 0xFF00}, {0xFEF2, 0x13}},
                 "A_Callee:20",
                 With(kFromOuter, "A_Caller:11>A_Callee 1")},
        // Before PUSH BP the return address is on top; after it, one word
        // below; at the return it is on top again. BP is Caller's each time.
        WalkCase{"AtTheFirstInstruction",
                 At(kA, 0x40, 0xFEF2, 0xFF00),
                 {{0xFEF2, 0x13}},
                 "A_Callee:20",
                 With(kFromOuter, "A_Caller:11>A_Callee 1")},
        WalkCase{"AfterPushBp",
                 At(kA, 0x41, 0xFEF0, 0xFF00),
                 {{0xFEF0, 0xFF00}, {0xFEF2, 0x13}},
                 "A_Callee:20",
                 With(kFromOuter, "A_Caller:11>A_Callee 1")},
        // The last line entry marks the end of the code: no line.
        WalkCase{"AtTheReturn",
                 At(kA, 0x51, 0xFEF2, 0xFF00),
                 {{0xFEF2, 0x13}},
                 "A_Callee:0",
                 With(kFromOuter, "A_Caller:11>A_Callee 1")},
        WalkCase{"FarCallFromAnotherModule",
                 At(kB, 0x05, 0xFEE8, 0xFEF0),
                 {{0xFEF0, 0xFF00}, {0xFEF2, 0x25}, {0xFEF4, kA}},
                 "B_Far:0",
                 With(kFromOuter, "A_Caller:12>B_Far 1")},
        // A tick inside DOS: the INT's frame on the program's stack.
        WalkCase{"InsideDos",
                 At(0xF000, 0x010B, 0xFEF0, 0xFF00),
                 {{0xFEF0, 0x32}, {0xFEF2, kA}, {0xFEF4, 0x0202}},
                 "(DOS and BIOS):0",
                 With(kFromOuter, "A_Caller:13>(DOS and BIOS) 1")},
        // Recursion: Callee below Callee counts once, through the call into
        // its outermost occurrence.
        WalkCase{"Recursion",
                 At(kA, 0x45, 0xFEDE, 0xFEE0),
                 {{0xFEE0, 0xFEF0}, {0xFEE2, 0x4B}, {0xFEF0, 0xFF00}, {0xFEF2, 0x13}},
                 "A_Callee:20",
                 With(kFromOuter, "A_Caller:11>A_Callee 1")},
        // No call instruction before the return address.
        WalkCase{"NoCallBeforeTheReturn",
                 At(kA, 0x45, 0xFEE8, 0xFEF0),
                 {{0xFEF0, 0xFF00}, {0xFEF2, 0x15}},
                 "A_Callee:20",
                 {}},
        // The call before the return address goes to Callee, not to Flat.
        WalkCase{"ACallToAnotherProcedure", At(kA, 0x80, 0xFEF2, 0xFF00), {{0xFEF2, 0x13}}, "A_Flat:0", {}},
        // Flat sets up no frame: BP is a caller's, and says nothing of who
        // called Flat.
        WalkCase{"NoFrameOfItsOwn", At(kA, 0x85, 0xFEF0, 0xFF00), {{0xFEF0, 0x13}}, "A_Flat:0", {}},
        // A saved BP that does not lie above the frame ends the walk.
        WalkCase{"SavedBpBelowTheFrame",
                 At(kA, 0x45, 0xFEE8, 0xFEF0),
                 {{0xFEF0, 0xFE00}, {0xFEF2, 0x13}},
                 "A_Callee:20",
                 {"A_Caller:11>A_Callee 1"}},
        // Code outside the program has no frames that can be read.
        WalkCase{
            "OutsideTheProgram", At(0x3000, 0x0010, 0xFEF2, 0xFF00), {{0xFEF2, 0x13}}, "(outside the program):0", {}}),
    [](const ::testing::TestParamInfo<WalkCase>& p) { return p.param.name; });

// Many calls seen for the first time: the table of calls grows and keeps
// every count.
TEST(WholeProfileCalls, ManyCallSitesKeepTheirCounts) {
  constexpr unsigned kCallers = 700;
  constexpr std::uint16_t kLeaf = 2 + 8 * kCallers;
  DbgBuilder program = DbgBuilder().Header(0x81, 2, 0).Module("A", 0, 0x2000);
  pc::Memory memory;
  for (unsigned i = 0; i < kCallers; ++i) {
    const auto start = static_cast<std::uint16_t>(2 + 8 * i);
    program.Proc("P" + std::to_string(i), start);
    // PUSH BP; MOV BP,SP; CALL Leaf; POP BP; RET
    const auto rel = static_cast<std::uint16_t>(kLeaf - (start + 6));
    Code(memory, kA, start,
         {0x55, 0x89, 0xE5, 0xE8, static_cast<std::uint8_t>(rel), static_cast<std::uint8_t>(rel >> 8), 0x5D, 0xC3});
  }
  program.Proc("Leaf", kLeaf);
  Code(memory, kA, kLeaf, {0x55, 0x89, 0xE5, 0x90, 0x90, 0x5D, 0xC3});
  const std::string& bytes = program.bytes();
  dbg::DbgReader reader(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  WholeProfile profile;
  profile.Read(reader);
  profile.Start(kA, memory);
  memory.Write16(kStack, 0xFE00, 0xFF00);
  for (int round = 0; round < 2; ++round) {
    for (unsigned i = 0; i < kCallers; ++i) {
      memory.Write16(kStack, 0xFE02, static_cast<std::uint16_t>(2 + 8 * i + 6));
      profile.Sample(At(kA, kLeaf + 3, 0xFDF8, 0xFE00), memory);
    }
  }
  CallgrindProfile result = profile.Collect();
  ASSERT_EQ(result.calls.size(), kCallers);
  for (unsigned i = 0; i < kCallers; ++i) {
    EXPECT_EQ(result.functions[result.calls[i].caller].name, "A_P" + std::to_string(i));
    EXPECT_EQ(result.functions[result.calls[i].callee].name, "A_Leaf");
    EXPECT_EQ(result.calls[i].ticks, 2u);
  }
}

TEST(CallgrindFormat, NamesOnceCallsWithTheCalleesFileAndTotals) {
  CallgrindProfile profile;
  profile.command = "Prog a b";
  profile.descriptions = {"Timer: every 10"};
  profile.totalTicks = 9;
  profile.functions = {{"Prog", "Prog.MOD", "Prog_Main", 5, {{5, 1}, {6, 2}}},
                       {"Lib", "Lib.MOD", "Lib_Work", 3, {{0, 1}, {3, 4}}},
                       {"???", "???", "(DOS and BIOS)", 0, {{0, 1}}}};
  profile.calls = {{0, 6, 1, 5}, {1, 3, 2, 1}};
  EXPECT_EQ(FormatCallgrind(profile),
            "# callgrind format\n"
            "version: 1\n"
            "creator: Halvex V2.0\n"
            "cmd: Prog a b\n"
            "desc: Timer: every 10\n"
            "positions: line\n"
            "event: Ticks : Timer ticks\n"
            "events: Ticks\n"
            "summary: 9\n"
            "\n"
            "ob=(1) Prog\n"
            "fl=(1) Prog.MOD\n"
            "fn=(1) Prog_Main\n"
            "5 1\n"
            "6 2\n"
            "cob=(2) Lib\n"
            "cfi=(2) Lib.MOD\n"
            "cfn=(2) Lib_Work\n"
            "calls=5 3\n"
            "6 5\n"
            "\n"
            "ob=(2)\n"
            "fl=(2)\n"
            "fn=(2)\n"
            "0 1\n"
            "3 4\n"
            "cob=(3) ???\n"
            "cfi=(3) ???\n"
            "cfn=(3) (DOS and BIOS)\n"
            "calls=1 0\n"
            "3 1\n"
            "\n"
            "ob=(3)\n"
            "fl=(3)\n"
            "fn=(3)\n"
            "0 1\n"
            "\n"
            "totals: 9\n");
}

TEST(CallgrindFile, ReplacedWholeAndNothingLeftBeside) {
  m2test::TempDir dir;
  const std::string target = dir / "p.cg";
  m2test::WriteFile(target, "old\n");
  EXPECT_EQ(WriteFileWhole(target, "new\n"), std::nullopt);
  EXPECT_EQ(m2test::ReadFile(target), "new\n");
  EXPECT_EQ(m2test::ListDir(dir.path()).size(), 1u);
  // A folder is no place for it; nothing is created.
  std::optional<std::string> problem = WriteFileWhole(dir.path(), "x");
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, "Is a directory");
  EXPECT_EQ(m2test::ListDir(dir.path()).size(), 1u);
  EXPECT_EQ(CheckWritablePath(dir.path()), std::optional<std::string>("Is a directory"));
  EXPECT_EQ(CheckWritablePath(dir / "none/p.cg"), std::optional<std::string>("No such file or directory"));
  EXPECT_EQ(CheckWritablePath(dir / "q.cg"), std::nullopt);
  // A device is written as it is.
  EXPECT_EQ(WriteFileWhole("/dev/null", "x"), std::nullopt);
}

}  // namespace
}  // namespace m2::profiler
