// The embedded PC on its own: what only the PC can show (input from a pipe,
// confinement to the drive, faults, exact counts, ticks inside services, the
// host's interrupt hooks) and its memory blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "common/hostfs.h"
#include "profiler/pc/arena.h"
#include "profiler/pc/drive.h"
#include "profiler/pc/engine_writes.h"
#include "profiler/pc/machine.h"
#include "tests/profiler/pc_programs.h"
#include "tests/support/dos.h"
#include "tests/support/files.h"

namespace m2test {
namespace {

using m2::pc::ExecOutcome;
using m2::pc::Machine;
using m2::pc::MachineConfig;

TEST(PcConsole, LineAndKeyInputFromAPipe) {
  TempDir dir;
  std::string exe = BuildProgram("input", dir.path());
  // The line is cut at the buffer (9 characters and CR), with a beep for each
  // character beyond; CR then LF are two Return keys.
  ProcessResult r = RunInPc(dir.path(), {exe}, "Hello World\r\nxabcdef");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "name? Hello Wor\a\a\r\r\ngot 9 chars: Hello Wor\r\nx\r\nkey 120\r\nread 4: abcd\r\n");
}

TEST(PcConsole, InputThatEndsStopsTheProgramAsCtrlBreak) {
  TempDir dir;
  std::string exe = BuildProgram("input", dir.path());
  ProcessResult r = RunInPc(dir.path(), {exe}, "abc");
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.out, "name? abc");
}

TEST(PcConsole, BiosKeysCarryTheirScanCodes) {
  TempDir dir;
  std::string exe = BuildProgram("keys", dir.path());
  // 'a', a terminal's Backspace (DEL), Return.
  ProcessResult r = RunInPc(dir.path(), {exe}, "a\x7f\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Crlf("1E61\n0E08\n1C0D\nno key\n"));
}

TEST(PcDrive, NamesOutsideTheDriveGetDosErrorsAndTouchNothing) {
  TempDir outer;
  std::filesystem::create_directories(outer / "a/b");
  std::string root = outer / "a/b";
  WriteFile(outer / "SECRET.TXT", "secret");
  WriteFile(outer / "a/SECRET.TXT", "secret");
  std::filesystem::create_directories(outer / "SECRET");
  WriteFile(outer / "SECRET/SECRET.TXT", "secret");
  std::filesystem::create_symlink(outer / "SECRET.TXT", root + "/OUTLINK.TXT");
  std::filesystem::create_directories(root + "/SUB");
  WriteFile(root + "/INSIDE.TXT", "inside");
  std::string exe = BuildProgram("escape", root);
  ProcessResult r = RunInPc(root, {exe});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // ..\..\  \..\  /abs  D:  create ..\  open and create through a link out  delete ..\..\  cd ..  SUB\..\ inside
  EXPECT_EQ(r.out, Crlf("3\n3\n3\n15\n3\n2\n5\n3\n3\n0\n"));
  EXPECT_EQ(ReadFile(outer / "SECRET.TXT"), "secret");
  EXPECT_EQ(ReadFile(outer / "a/SECRET.TXT"), "secret");
  EXPECT_FALSE(FileExists(outer / "a/ESCAPE.TXT"));
  EXPECT_FALSE(FileExists(outer / "ESCAPE.TXT"));
}

TEST(PcDrive, ALinkThatStaysInsideTheDriveIsFollowed) {
  TempDir root;
  WriteFile(root / "REAL.TXT", "x");
  std::filesystem::create_symlink("REAL.TXT", root / "OUTLINK.TXT");
  std::filesystem::create_directories(root / "SUB");
  WriteFile(root / "INSIDE.TXT", "inside");
  std::string exe = BuildProgram("escape", root.path());
  ProcessResult r = RunInPc(root.path(), {exe});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The sixth try opens OUTLINK.TXT: now it works.
  EXPECT_EQ(r.out, Crlf("3\n3\n3\n15\n3\n0\n0\n3\n3\n0\n"));
}

// The drive matches names by the tools' own rule (common/hostfs): a name
// with a second dot is no DOS name, so it is found only as typed; cut to
// 8.3 it would otherwise take another file's place (DATA.TXT.OLD is not
// DATA.TXT).
TEST(PcDrive, ANameWithTwoDotsIsFoundOnlyAsTyped) {
  TempDir root;
  WriteFile(root / "DATA.TXT", "data");
  WriteFile(root / "notes.v1.txt", "notes");
  std::filesystem::create_directories(root / "old.v1.d");
  WriteFile(root / "old.v1.d/IN.TXT", "in");
  m2::pc::DosDrive drive(root.path());
  struct Case {
    std::string name;
    std::string found;  // the host name, or "" for error 2 or 3
  } cases[] = {
      {"data.txt", "DATA.TXT"},         {"DATA.TXT.OLD", ""}, {"data.txt.old", ""},
      {"notes.v1.txt", "notes.v1.txt"}, {"NOTES.V1.TXT", ""}, {"old.v1.d\\in.txt", "old.v1.d/IN.TXT"},
      {"OLD.V1.D\\IN.TXT", ""},
  };
  for (const Case& c : cases) {
    m2::pc::DrivePath where = drive.Resolve(c.name);
    std::optional<std::string> tools = m2::ResolveExisting(root.path() + "/" + m2::ToHostPath(c.name));
    if (c.found.empty()) {
      EXPECT_NE(where.error, 0) << c.name;
      EXPECT_FALSE(tools) << c.name;
    } else {
      EXPECT_EQ(where.error, 0) << c.name;
      EXPECT_EQ(where.hostPath, root / c.found) << c.name;
      EXPECT_EQ(tools, root / c.found) << c.name;
    }
  }
  // Created where no file matches in the DOS way: the name as given.
  EXPECT_EQ(drive.ResolveForCreate("DATA.TXT.OLD").hostPath, root / "DATA.TXT.OLD");
}

// Directories are found by the kernel in one call when their names are the
// host's and every link on the way stays inside; otherwise one by one. Both
// ways give the same answers: links that lead out are refused wherever they
// stand, links inside are followed (an absolute one too), names match the
// DOS way, and a deep tree resolves.
TEST(PcDrive, DirectoriesResolveTheSameWhicheverWayTheyAreFound) {
  TempDir outer;
  const std::string root = outer / "root";
  std::filesystem::create_directories(root + "/A/B/C");
  WriteFile(root + "/A/B/C/FILE.TXT", "x");
  std::filesystem::create_directories(outer / "SECRET");
  WriteFile(outer / "SECRET/FILE.TXT", "secret");
  std::filesystem::create_directory_symlink("A", root + "/IN");                  // inside, relative
  std::filesystem::create_directory_symlink(root + "/A", root + "/ABS");         // inside, absolute
  std::filesystem::create_directory_symlink(outer / "SECRET", root + "/A/OUT");  // out, in the middle
  std::filesystem::create_directory_symlink("../../SECRET", root + "/A/B/UP");   // out through ".."
  // 300 directories deep, and a file at the bottom.
  std::string deep, path = root;
  for (int i = 0; i < 300; ++i) {
    deep += "D\\";
    path += "/D";
  }
  std::filesystem::create_directories(path);
  WriteFile(path + "/END.TXT", "end");
  m2::pc::DosDrive drive(root);
  struct Case {
    std::string name;
    std::uint16_t error;
  } cases[] = {
      {"A\\B\\C\\FILE.TXT", 0},
      {"a\\b\\c\\file.txt", 0},
      {"IN\\B\\C\\FILE.TXT", 0},
      {"ABS\\B\\C\\FILE.TXT", 0},
      {"A\\OUT\\FILE.TXT", m2::pc::kErrorPathNotFound},
      {"a\\out\\file.txt", m2::pc::kErrorPathNotFound},
      {"IN\\OUT\\FILE.TXT", m2::pc::kErrorPathNotFound},
      {"A\\B\\UP\\FILE.TXT", m2::pc::kErrorPathNotFound},
      {"A\\OUT", m2::pc::kErrorFileNotFound},
      {deep + "END.TXT", 0},
  };
  for (const Case& c : cases) {
    m2::pc::DrivePath found = drive.Resolve(c.name);
    EXPECT_EQ(found.error, c.error) << c.name.substr(0, 40);
    if (c.error == 0) {
      EXPECT_EQ(ReadFile(found.hostPath).substr(0, 1), c.name.size() > 600 ? "e" : "x") << c.name.substr(0, 40);
    }
  }
  std::vector<m2::pc::DirectoryEntry> entries;
  EXPECT_EQ(drive.FindMatches("A\\OUT\\*.*", entries), m2::pc::kErrorPathNotFound);
  EXPECT_EQ(drive.FindMatches("IN\\B\\C\\*.*", entries), 0);
  std::set<std::string> names;
  for (const auto& e : entries) names.insert(e.dosName);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "FILE.TXT"}));
}

struct FaultCase {
  std::string program;
  std::string pattern;
  std::vector<std::pair<std::string, std::string>> env;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.program; }

class PcFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PcFaults, StopWithTheFaultAndItsAddress) {
  TempDir dir;
  std::string exe = BuildProgram(GetParam().program, dir.path());
  ProcessResult r = RunInPc(dir.path(), {exe}, "", GetParam().env);
  EXPECT_EQ(r.exitCode, 126);
  EXPECT_TRUE(std::regex_match(r.err, std::regex(GetParam().pattern))) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, PcFaults,
    ::testing::Values(FaultCase{"invalid", "--- invalid instruction at [0-9A-F]{4}:0002\n", {}},
                      FaultCase{"wild", "--- jump into unmapped memory at C000:0010\n", {}},
                      FaultCase{"forever",
                                "--- runaway program: no end after 50000 instructions at [0-9A-F]{4}:000[0-3]\n",
                                {{"HALVEX_LIMIT", "50000"}}},
                      // A tick falls due while interrupts are off and never gets in.
                      FaultCase{"cliforever",
                                "--- runaway program: no end after 50000 instructions at [0-9A-F]{4}:000[0-4]\n",
                                {{"HALVEX_LIMIT", "50000"}, {"HALVEX_TICK", "1000"}}}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return p.param.program; });

TEST(PcCounts, InstructionsAreCountedExactly) {
  TempDir dir;
  std::string exe = BuildProgram("count", dir.path());
  ProcessResult r = RunInPc(dir.path(), {"--stats", exe});
  EXPECT_EQ(r.exitCode, 0);
  // 1 + 3 * 1000 + 2 in the program, STI and the trap in the DOS stub.
  EXPECT_NE(r.err.find("instructions: 3005\n"), std::string::npos) << r.err;
}

TEST(PcCounts, EveryRunGivesTheSameCountsAndTicks) {
  TempDir dir;
  std::string exe = BuildProgram("ticks", dir.path());
  ProcessResult first = RunInPc(dir.path(), {"--stats", exe}, "", {{"HALVEX_TICK", "5000"}});
  ASSERT_EQ(first.exitCode, 5) << first.err;
  EXPECT_TRUE(std::regex_search(first.err, std::regex("instructions: [1-9][0-9]*\nclock: [1-9][0-9]*\nticks: [5-9]\n")))
      << first.err;
  for (int i = 0; i < 2; ++i) {
    ProcessResult again = RunInPc(dir.path(), {"--stats", exe}, "", {{"HALVEX_TICK", "5000"}});
    EXPECT_EQ(again.err, first.err);
    EXPECT_EQ(again.out, first.out);
  }
}

// The counts of whole programs, as the PC gave them before its speed work
// (start-up, stores beside code): the example program linked by tarvik in
// each memory model, and a C program built by bcc as a .COM, whose hot
// variables share a page with its code. Each runs twice.
TEST(PcCounts, ProgramsOfEveryModelAndAComCountAsBefore) {
  struct Expected {
    std::string program;
    std::string model;  // the example's; empty: queens.c as a .COM
    std::string stats;
  };
  const Expected cases[] = {
      {"HELLO.EXE", "M2O_LARGE", "instructions: 4138\nclock: 103158\nticks: 342\n"},
      {"HELLO.EXE", "M2O_MEDIUM", "instructions: 4138\nclock: 103158\nticks: 342\n"},
      {"HELLO.EXE", "M2O_SMALL", "instructions: 4698\nclock: 114458\nticks: 386\n"},
      {"QUEENS.COM", "", "instructions: 624339\nclock: 1062342\nticks: 6906\n"},
  };
  for (const Expected& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {"--stats", c.program};
    if (c.model.empty()) {
      ProcessSpec bcc;
      bcc.argv = {"/usr/bin/bcc", "-Md", "-o", dir / c.program, SourcePath("tests/profiler/cprograms/queens.c")};
      bcc.cwd = dir.path();
      ASSERT_EQ(RunProcess(bcc).exitCode, 0);
      args.push_back("8");
    } else {
      for (const char* m : {"System", "Terminal", "Maths", "Hello"})
        AssembleFile(std::string("examples/program/") + m + ".asm", dir / (std::string(m) + ".M2O"),
                     {"MODEL=" + c.model});
      AssembleFile("examples/program/M2PROCS.asm", dir / "M2PROCS.BIN");
      ProcessSpec link;
      link.argv = {ToolPath("tarvik"), "Hello", "/l"};
      link.cwd = dir.path();
      link.unsetEnv = {"M2LIB"};
      ASSERT_EQ(RunProcess(link).exitCode, 0) << c.model;
    }
    ProcessResult first = RunInPc(dir.path(), args, "", {{"HALVEX_TICK", "150"}});
    ASSERT_EQ(first.exitCode, 0) << c.program << " " << c.model << ": " << first.err;
    EXPECT_TRUE(first.err.size() >= c.stats.size() &&
                first.err.compare(first.err.size() - c.stats.size(), c.stats.size(), c.stats) == 0)
        << c.program << " " << c.model << ":\n"
        << first.err;
    ProcessResult again = RunInPc(dir.path(), args, "", {{"HALVEX_TICK", "150"}});
    EXPECT_EQ(again.out, first.out) << c.program << " " << c.model;
    EXPECT_EQ(again.err, first.err) << c.program << " " << c.model;
  }
}

TEST(PcCounts, NoTicksWithoutTheTimer) {
  TempDir dir;
  std::string exe = BuildProgram("count", dir.path());
  ProcessResult r = RunInPc(dir.path(), {"--stats", exe}, "", {{"HALVEX_TICK", "100"}});
  std::smatch ticks;
  ASSERT_TRUE(std::regex_search(r.err, ticks, std::regex("ticks: ([0-9]+)\n"))) << r.err;
  EXPECT_GE(std::stoi(ticks[1]), 30);  // the program's 3005 instructions alone make 30
  ProcessResult off = RunInPc(dir.path(), {"--stats", "--no-ticks", exe});
  EXPECT_NE(off.err.find("ticks: 0\n"), std::string::npos) << off.err;
}

// An in-process machine whose console goes to a temporary file.
struct InProcess {
  TempDir dir;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ~InProcess() {
    std::fclose(out);
    std::fclose(err);
  }
  MachineConfig Config(std::uint64_t tick) const {
    MachineConfig config;
    config.driveRoot = dir.path();
    config.tickInterval = tick;
    config.output = out;
    config.errors = err;
    return config;
  }
  static std::string Text(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    return text;
  }
};

// The program hooks INT 21H on top of the host's hook, and the host's hook
// removes itself inside the program's chain: the program's own hook stays.
TEST(PcHooks, HostHooksSeeCallsThroughTheGuestsOwnChainAndTicksWithTheirAddress) {
  InProcess pc;
  std::string exe = BuildProgram("hook21", pc.dir.path());
  Machine machine(pc.Config(200));
  std::vector<std::uint8_t> functions;
  int dosHook = -1, timerHook = -1;
  std::set<std::uint16_t> tickSegments;
  int ticks = 0;
  dosHook = machine.HookInterrupt(0x21, [&](m2::pc::HookContext& c) {
    std::uint8_t ah = static_cast<std::uint8_t>(c.Get(m2::pc::Reg::AX) >> 8);
    functions.push_back(ah);
    if (ah == 0x30) {
      c.Unhook();
      timerHook = c.machine().HookInterrupt(0x08, [&](m2::pc::HookContext& t) {
        ++ticks;
        tickSegments.insert(t.InterruptedCs());
      });
    }
  });
  ExecOutcome outcome = machine.Exec({pc.dir / exe, "", "", {}});
  ASSERT_EQ(outcome.kind, ExecOutcome::Kind::Exited);
  EXPECT_EQ(outcome.returnCode, 7);
  // 35H, 25H (installing the guest's hook), then the calls through the
  // guest's chain up to 30H, where the host hook removed itself.
  ASSERT_FALSE(functions.empty());
  EXPECT_EQ(functions.front(), 0x35);
  EXPECT_EQ(functions.back(), 0x30);
  EXPECT_EQ(std::count(functions.begin(), functions.end(), 0x09), 2);
  EXPECT_GE(timerHook, 0);
  // Only the ticks after the hook was placed reach it.
  EXPECT_GT(ticks, 0);
  EXPECT_LT(static_cast<std::uint64_t>(ticks), machine.Stats().ticks);
  // The program's DOS calls are all after the hook: ticks fall in the BIOS area
  // (services) and in the program.
  EXPECT_EQ(tickSegments.count(m2::pc::kBiosSegment), 1u);
  EXPECT_EQ(InProcess::Text(pc.out), "one two\r\ncalls 6\r\nversion ok\r\n");
  (void)dosHook;
}

// Stores to data pages go straight to memory, and code that appears on such
// a page is still watched: the program writes a routine into a page that
// held only data, runs it, rewrites it and runs it again.
TEST(PcStores, DataPagesTakeStoresDirectlyUntilCodeAppearsOnThem) {
  if (!M2_ENGINE_SHORTCUT) GTEST_SKIP() << "built without the store shortcut, for another engine version";
  ASSERT_TRUE(m2::pc::StoresGoStraight()) << "the engine is not the version the store shortcut was built for";
  InProcess pc;
  std::string exe = BuildProgram("selfmod", pc.dir.path());
  Machine machine(pc.Config(0));
  ExecOutcome outcome = machine.Exec({pc.dir / exe, "", "", {}});
  ASSERT_EQ(outcome.kind, ExecOutcome::Kind::Exited);
  EXPECT_EQ(InProcess::Text(pc.out), "7\r\n17\r\n27\r\n37\r\n1234\r\n4\r\n111\r\n222\r\n223\r\n");
  EXPECT_GT(machine.cpu().PlainStoreEntries(), 0u);
}

// Code and a hot variable in one page: the stores to the variable go
// straight into memory, and every store into the code of that page (the
// next block's, the running block's, a routine's written beside the
// variable) is still seen by the code's next run.
TEST(PcStores, StoresBesideCodeGoStraightAndStoresIntoItAreSeen) {
  if (!M2_ENGINE_SHORTCUT) GTEST_SKIP() << "built without the store shortcut, for another engine version";
  InProcess pc;
  std::string exe = BuildProgram("codepage", pc.dir.path());
  Machine machine(pc.Config(0));
  ASSERT_TRUE(m2::pc::CodeBytesKnown()) << "the engine's translations do not reach the store shortcut";
  ExecOutcome outcome = machine.Exec({pc.dir / exe, "", "", {}});
  ASSERT_EQ(outcome.kind, ExecOutcome::Kind::Exited);
  EXPECT_EQ(InProcess::Text(pc.out), "7\r\n10\r\n13\r\n16\r\n4321\r\n1201\r\n55\r\n67\r\n1251\r\n");
  EXPECT_GT(machine.cpu().StoresBesideCode(), 0u);
}

// The check the PC makes once at start: a store to a page that never held
// code goes straight to memory; played as an engine whose calls do not reach
// the shortcut, the same store is caught going down the slow path.
TEST(PcStores, TheProbeTellsStraightStoresFromSlowOnes) {
  if (!M2_ENGINE_SHORTCUT) GTEST_SKIP() << "built without the store shortcut, for another engine version";
  EXPECT_TRUE(m2::pc::ProbeStoresGoStraight());
  EXPECT_FALSE(m2::pc::ProbeStoresGoStraight(false));
  EXPECT_EQ(m2::pc::StoreShortcutProblem(), "");
  // One machine per thread: the shortcut's state is the thread's.
  InProcess pc;
  Machine machine(pc.Config(0));
  EXPECT_THROW(Machine second(pc.Config(0)), std::logic_error);
  EXPECT_THROW(m2::pc::ProbeStoresGoStraight(), std::logic_error);
}

TEST(PcHooks, ExecOfAMissingProgramFailsWithTheDosError) {
  InProcess pc;
  Machine machine(pc.Config(0));
  ExecOutcome outcome = machine.Exec({pc.dir / "NOSUCH.EXE", "", "", {}});
  EXPECT_EQ(outcome.kind, ExecOutcome::Kind::ExecFailed);
  EXPECT_EQ(outcome.dosError, 2);
}

TEST(PcMemory, BlocksSplitJoinAndReportTheLargest) {
  m2::pc::Memory memory;
  m2::pc::MemoryArena arena(memory, 0x100, 0x1000);  // 0xEFF paragraphs after the first control block
  EXPECT_EQ(arena.Largest(), 0xEFF);
  auto a = arena.Allocate(0x100, 0x50);
  auto b = arena.Allocate(0x100, 0x50);
  ASSERT_EQ(a.error, 0);
  ASSERT_EQ(b.error, 0);
  EXPECT_EQ(b.segment, a.segment + 0x101);
  auto tooBig = arena.Allocate(0xE00, 0x50);
  EXPECT_EQ(tooBig.error, m2::pc::kErrorNoMemory);
  EXPECT_EQ(tooBig.largest, 0xEFF - 2 * 0x101);
  EXPECT_EQ(arena.Resize(a.segment, 0x200).error, m2::pc::kErrorNoMemory);  // b is in the way
  EXPECT_EQ(arena.Free(b.segment).error, 0);
  EXPECT_EQ(arena.Resize(a.segment, 0x200).error, 0);
  EXPECT_EQ(arena.BlockSize(a.segment), 0x200);
  EXPECT_EQ(arena.Free(a.segment + 1).error, m2::pc::kErrorBadBlock);
  arena.FreeOwnedBy(0x50);
  EXPECT_EQ(arena.Largest(), 0xEFF);
  // A chain overwritten by the program is reported, not followed.
  memory.Write8(0x100, 0, 'X');
  EXPECT_EQ(arena.Allocate(1, 0x50).error, m2::pc::kErrorArenaTrashed);
}

TEST(PcMemory, TransfersWrapAtTheEndOfTheirSegment) {
  m2::pc::Memory memory;
  // A block written from offset FFFEH continues at offset 0 of the same
  // segment, as the CPU's string instructions would.
  const char block[] = "ABCDEF";
  memory.WriteBlock(0x1000, 0xFFFE, block, 6);
  EXPECT_EQ(memory.Read8(0x1000, 0xFFFF), 'B');
  EXPECT_EQ(memory.Read8(0x1000, 0x0000), 'C');
  EXPECT_EQ(memory.Read8(0x2000, 0xFFFE), 0);  // nothing ran on into the next 64 KB
  char back[6] = {};
  memory.ReadBlock(0x1000, 0xFFFE, back, 6);
  EXPECT_EQ(std::string(back, 6), "ABCDEF");

  // Strings end at their terminator or at the limit, across the wrap too.
  memory.Write8(0x1000, 0x0004, '$');
  EXPECT_EQ(memory.ReadString(0x1000, 0xFFFE, 0xFFFF, '$'), "ABCDEF");
  EXPECT_EQ(memory.ReadString(0x1000, 0xFFFE, 3, '$'), "ABC");
  EXPECT_EQ(memory.ReadString(0x1000, 0xFFFE, 255, 'C'), "AB");
  // No terminator anywhere: the whole segment once round, 64 KB at most.
  m2::pc::Memory filled;
  std::string all(0x10000, 'x');
  filled.WriteBlock(0x3000, 0x1234, all.data(), all.size());
  EXPECT_EQ(filled.ReadString(0x3000, 0x1234, 0xFFFF, '$'), std::string(0xFFFF, 'x'));
  // FFFF:xxxx reaches the 64 KB above 1 MB.
  memory.WriteBlock(0xFFFF, 0xFFF0, block, 6);
  EXPECT_EQ(memory.Read8(0x10FFE0 + 5), 'F');
}

TEST(PcServices, AFunctionOrSubfunctionOutsideTheSetFailsAndIsNamedOnce) {
  const struct {
    std::uint16_t ax;
    const char* name;
  } cases[] = {{0x5D00, "DOS function 5DH"},   {0x4409, "DOS function 4409H"}, {0x440A, "DOS function 440AH"},
               {0x4B01, "DOS function 4B01H"}, {0x4B03, "DOS function 4B03H"}, {0x5703, "DOS function 5703H"}};
  for (const auto& c : cases) {
    InProcess pc;
    // mov ax,X; int 21h twice (BX = 0, standard input); mov ah,4Ch (error code in AL kept); int 21h -- a .COM image
    auto lo = static_cast<std::uint8_t>(c.ax), hi = static_cast<std::uint8_t>(c.ax >> 8);
    WriteFile(pc.dir / "UNSUP.COM",
              Bytes{0x31, 0xDB, 0xB8, lo, hi, 0xCD, 0x21, 0xB8, lo, hi, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21});
    Machine machine(pc.Config(0));
    ExecOutcome outcome = machine.Exec({pc.dir / "UNSUP.COM", "", "", {}});
    ASSERT_EQ(outcome.kind, ExecOutcome::Kind::Exited) << c.name;
    EXPECT_EQ(outcome.returnCode & 0xFF, 1) << c.name;  // AL = error 1 from the failed call
    EXPECT_EQ(InProcess::Text(pc.err), std::string("--- unsupported ") + c.name + "\n");
  }
}

}  // namespace
}  // namespace m2test
