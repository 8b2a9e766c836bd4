// halvex as users run it: the real program profiling a program that tarvik
// linked from 8086 modules whose procedures do known amounts of work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/banner.h"
#include "tests/debuginfo/dbgbuilder.h"
#include "tests/support/dos.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/vt.h"

namespace m2test {
namespace {

const std::string kBanner = std::string("Halvex V2.0 ") + m2::kRightsNotice + "\n";
const std::string kQuestion = "profile All, a Module or a Proc? (a/m/p): ";
const std::string kStats = "\nFilename for stats out> ";

// Loop iterations of the test program's One, one instruction each; Two
// does twice, Four and Lines four times as many, Other's Busy as many as One
// (see tests/profiler/halvex/Work.asm).
constexpr unsigned kUnit = 20000;
// The mean time between ticks in the runs that measure.
constexpr unsigned kTick = 1000;
// Of that, each tick takes its own share: the BIOS part of the tick (60)
// and the 8 instructions of its way through the hook and the BIOS stubs.
constexpr unsigned kTickCost = 68;
// The ticks a unit of work gets, rounded.
constexpr unsigned UnitsToTicks(unsigned units) {
  return (units * kUnit + (kTick - kTickCost) / 2) / (kTick - kTickCost);
}

// Assembles the test program's modules and links them with tarvik /l.
void BuildWork(const std::string& dir, const std::vector<std::string>& defines = {}) {
  std::vector<std::string> all = defines;
  all.push_back("UNIT=" + std::to_string(kUnit));
  AssembleFile("tests/profiler/halvex/Work.asm", dir + "/Work.M2O", all);
  AssembleFile("tests/profiler/halvex/Other.asm", dir + "/Other.M2O", all);
  AssembleFile("examples/program/System.asm", dir + "/System.M2O");
  ProcessSpec spec;
  spec.argv = {ToolPath("tarvik"), "Work", "/l"};
  spec.cwd = dir;
  spec.unsetEnv = {"M2LIB"};
  ProcessResult r = RunProcess(spec);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
}

ProcessResult Halvex(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                     const std::vector<std::pair<std::string, std::string>>& env = {}) {
  ProcessSpec spec;
  spec.argv = {ToolPath("halvex")};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = dir;
  spec.stdinText = input;
  spec.unsetEnv = {"HALVEX_TICK", "HALVEX_LIMIT", "HALVEX_CALLGRIND"};
  spec.env = env;
  spec.timeoutSeconds = 120;
  return RunProcess(spec);
}

const std::vector<std::pair<std::string, std::string>> kMeasuring = {{"HALVEX_TICK", std::to_string(kTick)}};
const std::vector<std::pair<std::string, std::string>> kNoTicks = {{"HALVEX_TICK", "0"}};

struct Row {
  unsigned ticks;
  std::string label;
};

struct Report {
  std::vector<Row> rows;
  unsigned inRange = 0;
  unsigned forRun = 0;
};

// The report after "out> " and its line end, checked line by line for the
// exact layout: "ticks: ", the count in six columns, three blanks, and the
// label part (`kind`: " procedure: ", "module: " or "line: ").
Report ParseReport(const std::string& text, const std::string& kind, const std::string& lineEnd = "\n") {
  Report report;
  std::size_t at = 0;
  auto nextLine = [&]() {
    std::size_t end = text.find(lineEnd, at);
    EXPECT_NE(end, std::string::npos) << "unterminated report line in:\n" << text;
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = std::min(text.size(), end + lineEnd.size());
    return line;
  };
  const std::regex row("ticks: ([ 0-9]{6})   " + kind + "(.*)");
  for (std::string line = nextLine(); !line.empty() && at < text.size(); line = nextLine()) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) {
      ADD_FAILURE() << "not a report row: [" << line << "]";
      return report;
    }
    std::string label = m[2];
    if (kind == "line: ") {
      EXPECT_EQ(label.size(), 4u) << line;  // D(line, 4)
      label.erase(0, label.find_first_not_of(' '));
    }
    report.rows.push_back({static_cast<unsigned>(std::stoul(m[1].str())), label});
  }
  std::smatch m;
  std::string range = nextLine();
  EXPECT_TRUE(std::regex_match(range, m, std::regex("Total ticks in range:  ([ 0-9]{6})"))) << range;
  if (m.size() > 1) report.inRange = static_cast<unsigned>(std::stoul(m[1].str()));
  std::string run = nextLine();
  EXPECT_TRUE(std::regex_match(run, m, std::regex("Total ticks for run:   ([ 0-9]{6})"))) << run;
  if (m.size() > 1) report.forRun = static_cast<unsigned>(std::stoul(m[1].str()));
  EXPECT_EQ(at, text.size()) << "text after the report: " << text.substr(at);
  return report;
}

// The report shown on the screen after the stats prompt.
Report ScreenReport(const ProcessResult& r, const std::string& kind) {
  std::size_t at = r.out.find(kStats);
  EXPECT_NE(at, std::string::npos) << r.out;
  if (at == std::string::npos) return {};
  std::string rest = r.out.substr(at + kStats.size());
  EXPECT_EQ(rest.substr(0, 1), "\n");
  return ParseReport(rest.substr(1), kind);
}

// Rows by label, and the checks every report must pass: sorted by ticks,
// largest first, ties in the debug file's order; the range total is the sum.
std::map<std::string, unsigned> CheckRows(const Report& report, const std::vector<std::string>& fileOrder) {
  std::map<std::string, unsigned> ticks;
  unsigned sum = 0;
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    ticks[report.rows[i].label] = report.rows[i].ticks;
    sum += report.rows[i].ticks;
    if (i == 0) continue;
    const Row& before = report.rows[i - 1];
    const Row& row = report.rows[i];
    EXPECT_GE(before.ticks, row.ticks) << row.label;
    if (before.ticks == row.ticks) {
      auto a = std::find(fileOrder.begin(), fileOrder.end(), before.label);
      auto b = std::find(fileOrder.begin(), fileOrder.end(), row.label);
      EXPECT_LT(a, b) << before.label << " and " << row.label << " tie out of file order";
    }
  }
  EXPECT_EQ(ticks.size(), fileOrder.size());
  for (const std::string& label : fileOrder) EXPECT_EQ(ticks.count(label), 1u) << label;
  EXPECT_EQ(report.inRange, sum);
  return ticks;
}

void ExpectNear(unsigned actual, unsigned expected, unsigned tolerance, const std::string& what) {
  EXPECT_LE(actual, expected + tolerance) << what;
  EXPECT_GE(actual + tolerance, expected) << what;
}

TEST(Halvex, WithoutArgumentsShowsTheUsage) {
  TempDir dir;
  ProcessResult r = Halvex(dir.path(), {}, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + " usage: Halvex program [programArgs]\n");
  EXPECT_EQ(r.err, "");
}

TEST(Halvex, MissingProgramOrDebugFileStopsWithExitCode0) {
  TempDir dir;
  ProcessResult r = Halvex(dir.path(), {"Work"}, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + " --- cannot locate .EXE file");
  BuildWork(dir.path());
  std::filesystem::remove(dir / "Work.DBG");
  r = Halvex(dir.path(), {"Work"}, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + " --- cannot locate .DBG file");
}

// With the timer stopped every row shows 0 ticks: the whole screen, with the
// rows in the debug file's order.
TEST(Halvex, ProgramAlongPathDebugFileHereWholeScreen) {
  TempDir dir;
  BuildWork(dir.path());
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::rename(dir / "Work.EXE", dir / "bin/Work.EXE");
  // The name as typed in lower case finds both files the DOS way.
  ProcessResult r =
      Halvex(dir.path(), {"work"}, "mWork\r\x1b", {{"HALVEX_TICK", "0"}, {"PATH", "/nonexistent:" + (dir / "bin")}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string rows;
  for (const char* name : {"One", "Two", "Four", "Lines", "NoLines", "Work"})
    rows += std::string("ticks:      0    procedure: ") + name + "\n";
  EXPECT_EQ(r.out, kBanner + kQuestion + "m\nModule to be profiled: Work\n" + kStats + "\n" + rows +
                       "\nTotal ticks in range:       0\nTotal ticks for run:        0\n");
}

TEST(Halvex, ModuleReportFollowsTheWorkAndRepeatsExactly) {
  TempDir dir;
  BuildWork(dir.path());
  ProcessResult r = Halvex(dir.path(), {"Work"}, "mWork\n\x1b", kMeasuring);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Report report = ScreenReport(r, " procedure: ");
  auto ticks = CheckRows(report, {"One", "Two", "Four", "Lines", "NoLines", "Work"});
  ExpectNear(ticks["One"], UnitsToTicks(1), 2, "One");
  ExpectNear(ticks["Two"], UnitsToTicks(2), 2, "Two");
  ExpectNear(ticks["Four"], UnitsToTicks(4), 2, "Four");
  ExpectNear(ticks["Lines"], UnitsToTicks(4), 2, "Lines");
  EXPECT_EQ(ticks["NoLines"], 0u);
  // Other.Busy runs outside the module: in the run's total only.
  ExpectNear(report.forRun - report.inRange, UnitsToTicks(1), 3, "ticks outside the module");
  ProcessResult again = Halvex(dir.path(), {"Work"}, "mWork\n\x1b", kMeasuring);
  EXPECT_EQ(again.out, r.out);
}

TEST(Halvex, ProcReportByLines) {
  TempDir dir;
  BuildWork(dir.path());
  ProcessResult r = Halvex(dir.path(), {"Work"}, "pWork\nLines\n\x1b", kMeasuring);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(kQuestion + "p\nModule of procedure to be profiled: Work\nProcedure to be profiled: Lines\n"),
            std::string::npos)
      << r.out;
  Report report = ScreenReport(r, "line: ");
  auto ticks = CheckRows(report, {"20", "21", "22"});
  ExpectNear(ticks["20"], UnitsToTicks(1), 2, "line 20");
  ExpectNear(ticks["21"], UnitsToTicks(3), 2, "line 21");
  // The last line entry marks where the procedure's code ends.
  EXPECT_EQ(ticks["22"], 0u);
  ASSERT_EQ(report.rows.size(), 3u);
  EXPECT_EQ(report.rows.back().label, "22");
  // One, Two, Four and Other.Busy.
  ExpectNear(report.forRun - report.inRange, UnitsToTicks(8), 4, "ticks outside the procedure");
}

TEST(Halvex, AllReportShowsTimeSpentInDos) {
  TempDir dir;
  // 300 DOS calls at 300 instructions' time each, each followed by 300 loop
  // iterations of the program's own: as much time in DOS as in that work.
  BuildWork(dir.path(), {"WAITS=300", "BUSY=300"});
  ProcessResult r = Halvex(dir.path(), {"Work"}, "a\x1b", kMeasuring);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Report report = ScreenReport(r, "module: ");
  auto ticks = CheckRows(report, {"Work", "System", "Other"});
  constexpr unsigned kBusyTicks = 300 * 301 / (kTick - kTickCost);
  ExpectNear(ticks["Work"], UnitsToTicks(11) + kBusyTicks, 6, "Work");
  ExpectNear(ticks["Other"], UnitsToTicks(1), 2, "Other");
  ExpectNear(report.forRun - report.inRange, 300 * 300 / (kTick - kTickCost), 8, "ticks in DOS");
}

// The screen of a run whose selection was abandoned: `dialogue` is what the
// answers showed after the question (empty: no question was asked).
std::string Unprofiled(const std::string& dialogue, const std::string& message, const std::string& programOutput) {
  return kBanner + (dialogue.empty() ? "" : kQuestion + dialogue) + " --- " + message + "\n" + programOutput +
         " --- no profile done";
}

struct AbandonCase {
  std::string name;
  std::string answers;   // typed at the dialogue
  std::string dialogue;  // what the screen shows of it
  std::string message;
  DbgBuilder dbg;  // replaces Work.DBG when not empty
  std::vector<std::string> defines;
};

void PrintTo(const AbandonCase& c, std::ostream* os) { *os << c.name; }

DbgBuilder LargeHeader() { return DbgBuilder().Header(0x81, 0x1A, 0); }

// One module with `count` procedures named by `name`.
DbgBuilder ManyProcs(unsigned count, const std::function<std::string(unsigned)>& name) {
  DbgBuilder b = LargeHeader();
  b.Module("Work", 0, 0xA0);
  for (unsigned i = 0; i < count; ++i) b.Proc(name(i), static_cast<std::uint16_t>(2 + i));
  return b.Data("Work", 0x0D, 0);
}

std::string ShortName(unsigned i) { return std::string(1, static_cast<char>('A' + i % 26)); }
std::string LongName(unsigned i) { return std::string(79, 'p') + static_cast<char>('a' + i % 26); }

class HalvexAbandons : public ::testing::TestWithParam<AbandonCase> {};

TEST_P(HalvexAbandons, ProgramRunsOnUnprofiled) {
  const AbandonCase& c = GetParam();
  TempDir dir;
  BuildWork(dir.path(), c.defines);
  if (c.dbg.size() > 0) WriteFile(dir / "Work.DBG", c.dbg.bytes());
  ProcessResult r = Halvex(dir.path(), {"Work", "x"}, c.answers, kMeasuring);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Unprofiled(c.dialogue, c.message, "x "));
  EXPECT_EQ(r.err, "");
}

const std::string kM = "m\nModule to be profiled: Work\n";

INSTANTIATE_TEST_SUITE_P(
    Messages, HalvexAbandons,
    ::testing::Values(
        AbandonCase{"DebugFileGone", "a", "", "cannot open .DBG file", {}, {"DELDBG"}},
        AbandonCase{"SmallModel", "a", "", "bad map file", DbgBuilder().Header(0x86, 2, 0), {}},
        AbandonCase{"NotADebugFile", "a", "", "bad map file", DbgBuilder().Raw("MZ junk"), {}},
        // The header's two words are read before the question: the end of
        // the file before the entry offset, or inside a word, is reported
        // at once; the end right after the entry offset only sets the end
        // of the file, and the first record key read after the dialogue
        // reports it.
        AbandonCase{"EndAfterTheModelKey", "a", "", "trying to read past e-o-f", DbgBuilder().Byte(0x81), {}},
        AbandonCase{"EndInsideTheEntryOffset", "a", "", "bad read", DbgBuilder().Byte(0x81).Byte(0x1A), {}},
        AbandonCase{
            "EndAfterTheEntryOffset", "a", "a\n", "trying to read past e-o-f", DbgBuilder().Byte(0x81).Word(0x1A), {}},
        AbandonCase{"BadKey", "a", "a\n", "bad key in map file", LargeHeader().Module("Work", 0, 16).Byte(0x80), {}},
        AbandonCase{"ModelKeyAsRecordKey",
                    "mWork\n",
                    kM,
                    "bad key in map file",
                    LargeHeader().Module("Work", 0, 16).Byte(0x87),
                    {}},
        AbandonCase{"ModuleNamePrefix",
                    "mWor\n",
                    "m\nModule to be profiled: Wor\n",
                    "specified module not found in map file",
                    {},
                    {}},
        AbandonCase{"ModuleNameLonger",
                    "mWorks\n",
                    "m\nModule to be profiled: Works\n",
                    "specified module not found in map file",
                    {},
                    {}},
        AbandonCase{"ProcOfAnotherModule",
                    "pWork\nBusy\n",
                    "p\nModule of procedure to be profiled: Work\nProcedure to be profiled: Busy\n",
                    "specified procedure not found in map file",
                    {},
                    {}},
        AbandonCase{"ProcWithoutLines",
                    "pWork\nNoLines\n",
                    "p\nModule of procedure to be profiled: Work\nProcedure to be profiled: NoLines\n",
                    "no line information found for this procedure",
                    {},
                    {}},
        AbandonCase{"NameSpaceOverflow", "mWork\n", kM, "name space overflow", ManyProcs(26, LongName), {}},
        AbandonCase{
            "TooManyRows", "mWork\n", kM, "too many entries for the profile table", ManyProcs(1024, ShortName), {}},
        AbandonCase{"EndBetweenWords",
                    "a",
                    "a\n",
                    "trying to read past e-o-f",
                    LargeHeader().Module("Work", 0, 16).Byte(0x84).Name("One"),
                    {}},
        AbandonCase{"EndInsideAWord",
                    "a",
                    "a\n",
                    "bad read",
                    LargeHeader().Module("Work", 0, 16).Byte(0x84).Name("One").Byte(2),
                    {}}),
    [](const ::testing::TestParamInfo<AbandonCase>& p) { return p.param.name; });

// The example program in each memory model: large and medium are profiled,
// a small-model program is not.
TEST(Halvex, ExampleProgramInEachModel) {
  for (const char* model : {"M2O_LARGE", "M2O_MEDIUM", "M2O_SMALL"}) {
    TempDir dir;
    for (const char* m : {"System", "Terminal", "Maths", "Hello"})
      AssembleFile(std::string("examples/program/") + m + ".asm", dir / (std::string(m) + ".M2O"),
                   {std::string("MODEL=") + model});
    AssembleFile("examples/program/M2PROCS.asm", dir / "M2PROCS.BIN");
    ProcessSpec link;
    link.argv = {ToolPath("tarvik"), "Hello", "/l"};
    link.cwd = dir.path();
    link.unsetEnv = {"M2LIB"};
    ASSERT_EQ(RunProcess(link).exitCode, 0) << model;
    ProcessResult r = Halvex(dir.path(), {"Hello"}, "a\x1b", {{"HALVEX_TICK", "150"}});
    EXPECT_EQ(r.exitCode, 0) << model;
    EXPECT_NE(r.out.find("Hello from the Tarvik example\r\n"), std::string::npos) << model;
    if (std::string(model) == "M2O_SMALL") {
      EXPECT_EQ(r.out.rfind(kBanner + " --- bad map file\nHello from", 0), 0u) << r.out;
      EXPECT_EQ(r.out.substr(r.out.size() - 22), "\r\n --- no profile done");
      continue;
    }
    Report report = ScreenReport(r, "module: ");
    auto ticks = CheckRows(report, {"Hello", "System", "Terminal", "Maths", "M2PROCS"});
    // Terminal writes the text character by character through DOS.
    EXPECT_GT(ticks["Terminal"], 0u) << model;
    EXPECT_GT(report.forRun, report.inRange) << model;
  }
}

TEST(Halvex, ThePoolThatModuleSelectionOverflowsServesAllSelection) {
  TempDir dir;
  BuildWork(dir.path());
  WriteFile(dir / "Work.DBG", ManyProcs(26, LongName).bytes());
  ProcessResult r = Halvex(dir.path(), {"Work"}, "a\x1b", kNoTicks);
  EXPECT_EQ(r.exitCode, 0);
  Report report = ScreenReport(r, "module: ");
  CheckRows(report, {"Work"});
}

TEST(Halvex, AFullTableOf1023RowsIsProfiled) {
  TempDir dir;
  BuildWork(dir.path());
  WriteFile(dir / "Work.DBG", ManyProcs(1023, ShortName).bytes());
  ProcessResult r = Halvex(dir.path(), {"Work"}, "mWork\n\x1b", kNoTicks);
  EXPECT_EQ(r.exitCode, 0);
  Report report = ScreenReport(r, " procedure: ");
  ASSERT_EQ(report.rows.size(), 1023u);
  // All zero: the debug file's order.
  for (unsigned i = 0; i < 1023; ++i) EXPECT_EQ(report.rows[i].label, ShortName(i));
}

TEST(Halvex, NoStartSignalNoProfile) {
  TempDir dir;
  BuildWork(dir.path(), {"NOSIGNAL"});
  ProcessResult r = Halvex(dir.path(), {"Work", "a", "b"}, "", kMeasuring);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + "a b  --- no profile done");
}

TEST(Halvex, ExecFailureForLackOfMemory) {
  TempDir dir;
  BuildWork(dir.path());
  // An executable whose header asks for more memory than the PC has.
  Bytes exe = ReadBytes(dir / "Work.EXE");
  exe[10] = 0xFF;  // minimum allocation: FFFFH paragraphs
  exe[11] = 0xFF;
  WriteFile(dir / "Work.EXE", exe);
  ProcessResult r = Halvex(dir.path(), {"Work"}, "", kMeasuring);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + " --- exec failed");
}

TEST(Halvex, ArgumentsReachTheProgramEachFollowedByOneBlank) {
  TempDir dir;
  BuildWork(dir.path());
  // The program writes its command tail back; slashes and blanks stay as typed.
  ProcessResult r = Halvex(dir.path(), {"Work", "a", "b/c", "d e", ""}, "a\x1b", kNoTicks);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find(kQuestion + "a\na b/c d e  " + kStats), std::string::npos) << r.out;
  // 126 characters still end in CR; longer text is DOS's matter.
  std::string longArgument(125, 'z');
  r = Halvex(dir.path(), {"Work", longArgument}, "a\x1b", kNoTicks);
  EXPECT_NE(r.out.find(kQuestion + "a\n" + longArgument + " " + kStats), std::string::npos) << r.out;
}

struct EndingCase {
  std::string name;
  std::vector<std::string> defines;
  std::string errors;  // pattern for standard error
  std::string limit;   // HALVEX_LIMIT, when set
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class HalvexProgramEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(HalvexProgramEndings, StillGetTheReport) {
  TempDir dir;
  BuildWork(dir.path(), GetParam().defines);
  auto env = kMeasuring;
  if (!GetParam().limit.empty()) env.emplace_back("HALVEX_LIMIT", GetParam().limit);
  ProcessResult r = Halvex(dir.path(), {"Work"}, "mWork\n\x1b", env);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(std::regex_match(r.err, std::regex(GetParam().errors))) << r.err;
  Report report = ScreenReport(r, " procedure: ");
  CheckRows(report, {"One", "Two", "Four", "Lines", "NoLines", "Work"});
  EXPECT_GT(report.forRun, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, HalvexProgramEndings,
    ::testing::Values(
        EndingCase{"NonzeroExitCode", {"EXITCODE=3"}, "", ""},
        EndingCase{"RunTimeError", {"RTE"}, "--- value out of range\r\nPC Adrs = 0000:0021\r\n", ""},
        EndingCase{"InvalidInstruction", {"FAULT=1"}, "--- invalid instruction at [0-9A-F]{4}:[0-9A-F]{4}\n", ""},
        EndingCase{
            "Runaway", {"FAULT=2"}, "--- runaway program: no end after 1000000 instructions at .*\n", "1000000"}),
    [](const ::testing::TestParamInfo<EndingCase>& p) { return p.param.name; });

TEST(HalvexDialogue, QuestionRepeatsUntilAMOrP) {
  TempDir dir;
  BuildWork(dir.path());
  ProcessResult r = Halvex(dir.path(), {"Work"}, "x\x1b[A\x7fMWork\n\x1b", kNoTicks);
  EXPECT_EQ(r.exitCode, 0);
  // x is echoed as typed; Up and Backspace show nothing; M as typed.
  EXPECT_EQ(r.out.substr(0, r.out.find(kStats)), kBanner + kQuestion + "x\n" + kQuestion + "\n" + kQuestion + "\n" +
                                                     kQuestion + "M\nModule to be profiled: Work\n");
}

TEST(HalvexDialogue, ReportToAFileAsksAgainForANameThatCannotBeCreated) {
  TempDir dir;
  BuildWork(dir.path());
  WriteFile(dir / "STATS.TXT", std::string(5000, 'x'));  // replaced, as DOS would
  ProcessResult r = Halvex(dir.path(), {"Work"}, "mWork\nnodir/r.txt\rstats.txt\r", kMeasuring);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::size_t at = r.out.find(kStats);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(r.out.substr(at), kStats + "nodir/r.txt\nout> stats.txt\n");
  EXPECT_FALSE(FileExists(dir / "stats.txt"));
  std::string file = ReadFile(dir / "STATS.TXT");
  EXPECT_EQ(std::regex_search(file, std::regex("[^\r]\n")), false) << "every line ends in CR LF";
  Report report = ParseReport(file, " procedure: ", "\r\n");
  CheckRows(report, {"One", "Two", "Four", "Lines", "NoLines", "Work"});
  EXPECT_GT(report.inRange, 0u);
}

TEST(HalvexDialogue, AReportThatCannotBeWrittenIsSaidAndRemoved) {
  TempDir dir;
  BuildWork(dir.path());
  std::vector<std::pair<std::string, std::string>> env = FaultEnv({{"M2FAULT_WRITE", "stats.txt:40"}});
  env.emplace_back("HALVEX_TICK", "0");
  ProcessResult r = Halvex(dir.path(), {"Work"}, "mWork\nstats.txt\r", env);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.substr(r.out.find(kStats)), kStats + "stats.txt\n --- error writing stats file\n");
  EXPECT_FALSE(FileExists(dir / "stats.txt"));
}

TEST(HalvexDialogue, InputThatEndsStopsAsCtrlBreak) {
  TempDir dir;
  BuildWork(dir.path());
  ProcessResult r = Halvex(dir.path(), {"Work"}, "mWo", kNoTicks);
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.out, kBanner + kQuestion + "m\nModule to be profiled: Wo");
  // At the stats prompt, after the program has run.
  r = Halvex(dir.path(), {"Work"}, "mWork\n", kNoTicks);
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.out, kBanner + kQuestion + "m\nModule to be profiled: Work\n" + kStats);
}

TEST(HalvexDialogue, InputThatEndsWhileTheProgramWaitsEndsTheProgram) {
  TempDir dir;
  BuildWork(dir.path(), {"READKEY"});
  // The program ends as by Ctrl-Break; halvex goes on to its report, whose
  // question then meets the end of the input.
  ProcessResult r = Halvex(dir.path(), {"Work"}, "a", kNoTicks);
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.out, kBanner + kQuestion + "a\n" + kStats);
  // Without a profile the run ends as any run without one.
  BuildWork(dir.path(), {"READKEY", "NOSIGNAL"});
  r = Halvex(dir.path(), {"Work"}, "", kNoTicks);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + " --- no profile done");
}

TEST(HalvexDialogue, ABadTickSettingIsSaid) {
  TempDir dir;
  BuildWork(dir.path());
  ProcessResult r = Halvex(dir.path(), {"Work"}, "", {{"HALVEX_TICK", "fast"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + " --- HALVEX_TICK is no number of instructions: fast\n");
}

TEST(HalvexDialogue, OnATerminalInRawModeWithEsc) {
  TempDir dir;
  BuildWork(dir.path());
  setenv("HALVEX_TICK", "1000", 1);
  PtyProcess pty({ToolPath("halvex"), "Work", "t"}, dir.path());
  unsetenv("HALVEX_TICK");
  ASSERT_TRUE(pty.WaitFor("(a/m/p): "));
  // Raw mode while the key is awaited (set right after the prompt shows).
  bool raw = false;
  for (int i = 0; i < 200 && !raw; ++i) {
    raw = (pty.Settings().c_lflag & (ICANON | ECHO)) == 0;
    if (!raw) usleep(10000);
  }
  EXPECT_TRUE(raw);
  pty.Send("m");
  ASSERT_TRUE(pty.WaitFor("m\r\nModule to be profiled: "));
  pty.Send("Wrk\x7f\x7fork\r");
  // The rubbed-out characters go as backspace, blank, backspace.
  ASSERT_TRUE(pty.WaitFor("Wrk\b \b\b \bork\r\n"));
  // The program's last screen stays on the terminal (its rows without
  // trailing blanks), then the report's dialogue follows.
  ASSERT_TRUE(pty.WaitFor("t\r\n\r\nFilename for stats out> "));
  pty.Send("\x1b");  // Esc alone: the report goes to the screen
  ASSERT_TRUE(pty.WaitFor("Total ticks for run: "));
  EXPECT_EQ(pty.Wait(), 0);
  termios after = pty.Settings();
  EXPECT_NE(after.c_lflag & ICANON, 0u) << "the terminal is restored";
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(pty.Screen().find("procedure: Four"), std::string::npos);
}

// Ctrl-C while the program runs is its Ctrl-Break: DOS ends it, and halvex
// goes on to its report. Ctrl-C in halvex's own dialogue ends halvex.
TEST(HalvexDialogue, CtrlCEndsTheProgramAndTheReportFollows) {
  TempDir dir;
  BuildWork(dir.path(), {"BREAKLOOP"});
  setenv("HALVEX_TICK", "1000", 1);
  setenv("HALVEX_CALLGRIND", (dir / "work.cg").c_str(), 1);
  PtyProcess pty({ToolPath("halvex"), "Work", "looping"}, dir.path());
  unsetenv("HALVEX_TICK");
  unsetenv("HALVEX_CALLGRIND");
  ASSERT_TRUE(pty.WaitFor("(a/m/p): "));
  pty.Send("m");
  ASSERT_TRUE(pty.WaitFor("Module to be profiled: "));
  pty.Send("Work\r");
  ASSERT_TRUE(pty.WaitFor("looping "));
  pty.Send("\x03");
  ASSERT_TRUE(pty.WaitFor("^C\r")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor("Filename for stats out> ")) << pty.Screen();
  pty.Send("stats.txt\r");
  EXPECT_EQ(pty.Wait(), 0) << pty.Screen();
  Report report = ParseReport(ReadFile(dir / "stats.txt"), " procedure: ", "\r\n");
  auto ticks = CheckRows(report, {"One", "Two", "Four", "Lines", "NoLines", "Work"});
  EXPECT_GT(ticks["Four"], 0u);
  EXPECT_GT(report.forRun, report.inRange);
  // The whole run's profile is written after a Ctrl-Break as after any end.
  EXPECT_NE(ReadFile(dir / "work.cg").find("\ntotals: " + std::to_string(report.forRun) + "\n"), std::string::npos);
}

TEST(HalvexDialogue, CtrlCInTheDialogueEndsHalvex) {
  TempDir dir;
  BuildWork(dir.path());
  PtyProcess pty({ToolPath("halvex"), "Work"}, dir.path());
  ASSERT_TRUE(pty.WaitFor("(a/m/p): "));
  pty.Send("m");
  ASSERT_TRUE(pty.WaitFor("Module to be profiled: "));
  pty.Send("\x03");
  EXPECT_EQ(pty.Wait(), 130);
  EXPECT_EQ(pty.Screen().find("Filename for stats"), std::string::npos) << pty.Screen();
  EXPECT_NE(pty.Settings().c_lflag & ICANON, 0u) << "the terminal is restored";
}

// ---- The whole run's profile in the callgrind format (HALVEX_CALLGRIND) ----

// Assembles the call-graph program (tests/profiler/halvex/Calls.asm and
// Helper.asm), links it with tarvik /l, and puts its sources beside it: line
// n of each reads "line n", so that annotated lines can be told apart.
void BuildCalls(const std::string& dir, unsigned waits) {
  std::vector<std::string> defines = {"UNIT=" + std::to_string(kUnit), "WAITS=" + std::to_string(waits)};
  AssembleFile("tests/profiler/halvex/Calls.asm", dir + "/Calls.M2O", defines);
  AssembleFile("tests/profiler/halvex/Helper.asm", dir + "/Helper.M2O", defines);
  AssembleFile("examples/program/System.asm", dir + "/System.M2O");
  ProcessSpec spec;
  spec.argv = {ToolPath("tarvik"), "Calls", "/l"};
  spec.cwd = dir;
  spec.unsetEnv = {"M2LIB"};
  ProcessResult r = RunProcess(spec);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string source;
  for (unsigned n = 1; n <= 40; ++n) source += "line " + std::to_string(n) + "\n";
  WriteFile(dir + "/Calls.MOD", source);
  WriteFile(dir + "/Helper.MOD", source);
}

// What callgrind_annotate makes of a profile file.
struct Annotation {
  unsigned long total = 0;
  std::map<std::string, unsigned long> functions;  // "file:function" -> ticks
  // file -> line -> ticks, for the lines that show a count
  std::map<std::string, std::map<unsigned, unsigned long>> lines;
  std::map<std::string, unsigned long> unidentified;  // file -> ticks at no line
  // file -> line -> "file:function" called there -> ticks below the call
  std::map<std::string, std::map<unsigned, std::map<std::string, unsigned long>>> calls;
};

unsigned long Count(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  return std::stoul(text);
}

// callgrind_annotate, from valgrind (a test dependency), along PATH.
std::string CallgrindAnnotate() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/callgrind_annotate";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  ADD_FAILURE() << "callgrind_annotate (valgrind) is not installed";
  return "callgrind_annotate";
}

Annotation Annotate(const std::string& dir, const std::string& file, const std::vector<std::string>& options = {}) {
  ProcessSpec spec;
  spec.argv = {CallgrindAnnotate(), "--threshold=100", "--show-percs=no", "--auto=yes"};
  spec.argv.insert(spec.argv.end(), options.begin(), options.end());
  spec.argv.push_back(file);
  spec.cwd = dir;
  ProcessResult r = RunProcess(spec);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "") << "callgrind_annotate complains";
  Annotation a;
  const std::regex total(R"(\s*([\d,]+)  PROGRAM TOTALS)");
  const std::regex function(R"(\s*([\d,]+|\.)  ([^ :][^:]*):(.*) \[.*\])");
  const std::regex source(R"(-- Auto-annotated source: (.*))");
  const std::regex line(R"(\s*([\d,]+|\.)  line (\d+))");
  const std::regex call(R"(\s*([\d,]+)  => (.*) \([\d,]+x\))");
  const std::regex unidentified(R"(\s*([\d,]+)  <counts for unidentified lines in (.*)>)");
  std::istringstream in(r.out);
  std::string text, annotated;
  unsigned lastLine = 0;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_match(text, m, total)) {
      a.total = Count(m[1]);
    } else if (std::regex_match(text, m, source)) {
      annotated = m[1];
    } else if (annotated.empty() && std::regex_match(text, m, function)) {
      a.functions[m[2].str() + ":" + m[3].str()] = m[1] == "." ? 0 : Count(m[1]);
    } else if (!annotated.empty() && std::regex_match(text, m, line)) {
      lastLine = static_cast<unsigned>(std::stoul(m[2]));
      if (m[1] != ".") a.lines[annotated][lastLine] = Count(m[1]);
    } else if (!annotated.empty() && std::regex_match(text, m, call)) {
      a.calls[annotated][lastLine][m[2]] = Count(m[1]);
    } else if (std::regex_match(text, m, unidentified)) {
      a.unidentified[m[2]] = Count(m[1]);
    }
  }
  return a;
}

const std::string kDos = "???:(DOS and BIOS)";
const std::string kOutside = "???:(outside the program)";

// The program's procedures, their reports, and the file of each run: the
// same file whatever was selected, and its figures those of the reports.
TEST(HalvexCallgrind, TheWholeRunMatchesEveryReportAndRepeatsExactly) {
  TempDir dir;
  // 300 DOS calls from the body, at 300 instructions' time each.
  BuildCalls(dir.path(), 300);
  struct Selection {
    std::string answers, kind, file;
  };
  const std::vector<Selection> selections = {
      {"a\x1b", "module: ", "all.cg"},
      {"mCalls\n\x1b", " procedure: ", "calls.cg"},
      {"mHelper\n\x1b", " procedure: ", "helper.cg"},
      {"pCalls\nMiddle\n\x1b", "line: ", "middle.cg"},
      {"pCalls\nNear\n\x1b", "line: ", "near.cg"},
      {"pHelper\nDeep\n\x1b", "line: ", "deep.cg"},
  };
  std::map<std::string, Report> reports;
  for (const Selection& s : selections) {
    auto env = kMeasuring;
    env.emplace_back("HALVEX_CALLGRIND", s.file);
    ProcessResult r = Halvex(dir.path(), {"Calls"}, s.answers, env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    reports[s.file] = ScreenReport(r, s.kind);
  }
  // A selection that selects nothing still gets the whole run's profile.
  auto env = kMeasuring;
  env.emplace_back("HALVEX_CALLGRIND", "none.cg");
  ProcessResult none = Halvex(dir.path(), {"Calls"}, "mNothing\n", env);
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_NE(none.out.find("specified module not found in map file"), std::string::npos) << none.out;
  EXPECT_EQ(none.out.substr(none.out.rfind(" --- ")), " --- no profile done");

  const std::string file = ReadFile(dir / "all.cg");
  for (const char* other : {"calls.cg", "helper.cg", "middle.cg", "near.cg", "deep.cg", "none.cg"})
    EXPECT_EQ(ReadFile(dir / other), file) << other;

  Annotation a = Annotate(dir.path(), "all.cg");
  // Every tick is in the file: the program's, and DOS's under a name of its own.
  const Report& all = reports["all.cg"];
  EXPECT_EQ(a.total, all.forRun);
  EXPECT_EQ(a.functions[kDos] + a.functions[kOutside], all.forRun - all.inRange);
  EXPECT_EQ(a.functions[kOutside], 0u);
  unsigned long sum = 0;
  for (const auto& [name, ticks] : a.functions) sum += ticks;
  EXPECT_EQ(sum, a.total);

  // Procedures: as in the Module reports.
  for (const auto& [module, report] :
       {std::pair{std::string("Calls"), reports["calls.cg"]}, std::pair{std::string("Helper"), reports["helper.cg"]}}) {
    for (const Row& row : report.rows)
      EXPECT_EQ(a.functions[module + ".MOD:" + module + "_" + row.label], row.ticks) << row.label;
  }
  // Lines: as in the Proc reports.
  for (const auto& [source, report] : {std::pair{std::string("Calls.MOD"), reports["middle.cg"]},
                                       std::pair{std::string("Calls.MOD"), reports["near.cg"]},
                                       std::pair{std::string("Helper.MOD"), reports["deep.cg"]}}) {
    for (const Row& row : report.rows) {
      unsigned number = static_cast<unsigned>(std::stoul(row.label));
      ASSERT_EQ(a.lines[source].count(number), 1u) << source << " line " << number;
      EXPECT_EQ(a.lines[source][number], row.ticks) << source << " line " << number;
    }
  }
  // The known shares: Leaf runs twice, Near does two units, Deep three
  // levels of one.
  ExpectNear(static_cast<unsigned>(a.functions["Calls.MOD:Calls_Leaf"]), UnitsToTicks(2), 2, "Leaf");
  ExpectNear(static_cast<unsigned>(a.functions["Helper.MOD:Helper_Deeper"]), UnitsToTicks(3), 3, "Deeper");
  // The DOS calls of line 33 are charged there, below the body.
  ExpectNear(static_cast<unsigned>(a.calls["Calls.MOD"][33][kDos]), 300 * 300 / (kTick - kTickCost), 8,
             "DOS below line 33");
  EXPECT_LE(a.calls["Calls.MOD"][33][kDos], a.functions[kDos]);

  // Inclusive time: every tick in a procedure with a frame finds its
  // caller, so a caller's time is its own and exactly that of its callees.
  Annotation inclusive = Annotate(dir.path(), "all.cg", {"--inclusive=yes"});
  auto self = [&a](const std::string& f) { return a.functions[f]; };
  auto below = [&inclusive](const std::string& f) { return inclusive.functions[f]; };
  for (const char* leaf : {"Calls.MOD:Calls_Leaf", "Calls.MOD:Calls_Near", "Helper.MOD:Helper_Deeper"})
    EXPECT_EQ(below(leaf), self(leaf)) << leaf;
  // Deep calls itself: each tick counts once, however deep.
  EXPECT_EQ(below("Helper.MOD:Helper_Deep"), self("Helper.MOD:Helper_Deep") + below("Helper.MOD:Helper_Deeper"));
  EXPECT_EQ(below("Calls.MOD:Calls_Middle"), self("Calls.MOD:Calls_Middle") + below("Calls.MOD:Calls_Leaf") +
                                                 below("Calls.MOD:Calls_Near") + below("Helper.MOD:Helper_Deep"));
  ExpectNear(static_cast<unsigned>(below("Calls.MOD:Calls_Middle")), UnitsToTicks(8), 4, "below Middle");
  // The body covers Middle and the DOS calls; Flat sets up no frame, so its
  // ticks away from its first and last instruction have no caller.
  const unsigned long body = below("Calls.MOD:Calls_Calls");
  EXPECT_GE(body, self("Calls.MOD:Calls_Calls") + below("Calls.MOD:Calls_Middle") + a.calls["Calls.MOD"][33][kDos]);
  EXPECT_LE(body, a.total - self("Calls.MOD:Calls_Flat") + a.calls["Calls.MOD"][32]["Calls.MOD:Calls_Flat"]);
  EXPECT_GT(self("Calls.MOD:Calls_Flat"), a.calls["Calls.MOD"][32]["Calls.MOD:Calls_Flat"]);
}

struct CallgrindEnding {
  std::string name;
  std::vector<std::string> defines;
  std::string limit;  // HALVEX_LIMIT, when set
};

void PrintTo(const CallgrindEnding& c, std::ostream* os) { *os << c.name; }

class HalvexCallgrindEndings : public ::testing::TestWithParam<CallgrindEnding> {};

// However the program ends, the file holds every tick of the run.
TEST_P(HalvexCallgrindEndings, TheFileIsWrittenAsTheReportIs) {
  TempDir dir;
  BuildWork(dir.path(), GetParam().defines);
  auto env = kMeasuring;
  if (!GetParam().limit.empty()) env.emplace_back("HALVEX_LIMIT", GetParam().limit);
  env.emplace_back("HALVEX_CALLGRIND", "work.cg");
  ProcessResult r = Halvex(dir.path(), {"Work"}, "mWork\n\x1b", env);
  EXPECT_EQ(r.exitCode, 0);
  Report report = ScreenReport(r, " procedure: ");
  ASSERT_TRUE(FileExists(dir / "work.cg"));
  Annotation a = Annotate(dir.path(), "work.cg");
  EXPECT_EQ(a.total, report.forRun);
  EXPECT_GT(a.total, 0u);
  for (const Row& row : report.rows) EXPECT_EQ(a.functions["Work.MOD:Work_" + row.label], row.ticks) << row.label;
  // Nothing but the file is left beside it.
  EXPECT_EQ(ListDir(dir.path()).size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Programs, HalvexCallgrindEndings,
                         ::testing::Values(CallgrindEnding{"NonzeroExitCode", {"EXITCODE=3"}, ""},
                                           CallgrindEnding{"RunTimeError", {"RTE"}, ""},
                                           CallgrindEnding{"InvalidInstruction", {"FAULT=1"}, ""},
                                           CallgrindEnding{"Runaway", {"FAULT=2"}, "1000000"}),
                         [](const ::testing::TestParamInfo<CallgrindEnding>& p) { return p.param.name; });

// A place where the file cannot go is said on standard error; the run, its
// report and its exit code stay as they are without the variable.
TEST(HalvexCallgrind, ABadPlaceIsSaidAndCostsNothingElse) {
  TempDir dir;
  BuildWork(dir.path());
  std::filesystem::create_directories(dir / "folder");
  ProcessResult plain = Halvex(dir.path(), {"Work"}, "mWork\n\x1b", kMeasuring);
  ASSERT_EQ(plain.exitCode, 0);
  struct Case {
    std::string value, error;
  };
  for (const Case& c : {Case{"folder", "--- HALVEX_CALLGRIND: cannot write folder: Is a directory\n"},
                        Case{"missing/work.cg",
                             "--- HALVEX_CALLGRIND: cannot write missing/work.cg: No such file or "
                             "directory\n"}}) {
    auto env = kMeasuring;
    env.emplace_back("HALVEX_CALLGRIND", c.value);
    ProcessResult r = Halvex(dir.path(), {"Work"}, "mWork\n\x1b", env);
    EXPECT_EQ(r.exitCode, 0) << c.value;
    EXPECT_EQ(r.out, plain.out) << c.value;
    EXPECT_EQ(r.err, c.error);
  }
  EXPECT_TRUE(ListDir(dir / "folder").empty());
  EXPECT_FALSE(FileExists(dir / "missing"));
}

// A file that cannot be written completely leaves the one before it as it was.
TEST(HalvexCallgrind, AFailedWriteLeavesTheOldFile) {
  TempDir dir;
  BuildWork(dir.path());
  WriteFile(dir / "work.cg", "the profile before\n");
  auto env = FaultEnv({{"M2FAULT_WRITE", "work.cg:100"}});
  env.emplace_back("HALVEX_TICK", std::to_string(kTick));
  env.emplace_back("HALVEX_CALLGRIND", "work.cg");
  ProcessResult r = Halvex(dir.path(), {"Work"}, "mWork\n\x1b", env);
  EXPECT_EQ(r.exitCode, 0);
  ScreenReport(r, " procedure: ");
  EXPECT_TRUE(std::regex_match(r.err, std::regex("--- HALVEX_CALLGRIND: cannot write /.*/work\\.cg: No space left on "
                                                 "device\n")))
      << r.err;
  EXPECT_EQ(ReadFile(dir / "work.cg"), "the profile before\n");
  EXPECT_EQ(ListDir(dir.path()).size(), 6u) << "no temporary file stays behind";
}

TEST(HalvexDialogue, TheProgramsScreenShowsBetweenTheDialogueAndTheReport) {
  TempDir dir;
  BuildWork(dir.path(), {"READKEY"});
  setenv("HALVEX_TICK", "1000", 1);
  unsetenv("HALVEX_SCREEN");
  PtyProcess pty({ToolPath("halvex"), "Work", "t"}, dir.path(), 25, 80);
  unsetenv("HALVEX_TICK");
  ASSERT_TRUE(pty.WaitFor("(a/m/p): "));
  // Typed once raw mode is on, so that the terminal itself does not echo it.
  for (int i = 0; i < 200 && (pty.Settings().c_lflag & (ICANON | ECHO)) != 0; ++i) usleep(10000);
  pty.Send("a");
  // The program echoes its command tail, then waits for a key: its screen
  // is on the terminal's alternate screen.
  VtScreen vt;
  std::size_t fed = 0;
  auto update = [&] {
    vt.Feed(std::string_view(pty.Screen()).substr(fed));
    fed = pty.Screen().size();
  };
  for (int i = 0; i < 200 && !(vt.Alternate() && vt.Row(0) == "t"); ++i) {
    pty.Drain(0.05);
    update();
  }
  ASSERT_TRUE(vt.Alternate()) << pty.Screen();
  EXPECT_EQ(vt.Row(0), "t");
  EXPECT_EQ(vt.CursorRow(), 0);
  EXPECT_EQ(vt.CursorColumn(), 2);
  pty.Send("x");
  ASSERT_TRUE(pty.WaitFor("Filename for stats out> "));
  pty.Send("\x1b");
  EXPECT_EQ(pty.Wait(), 0);
  update();
  // On the normal screen: the dialogue, the program's last screen, the report.
  EXPECT_FALSE(vt.Alternate());
  std::vector<std::string> lines = vt.NormalLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], kBanner.substr(0, kBanner.size() - 1));
  EXPECT_EQ(lines[1], kQuestion + "a");
  EXPECT_EQ(lines[2], "t");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Filename for stats out>");
  EXPECT_EQ(lines.back().rfind("Total ticks for run:", 0), 0u) << lines.back();
  EXPECT_EQ(vt.Unknown(), std::vector<std::string>{});
}

}  // namespace
}  // namespace m2test
