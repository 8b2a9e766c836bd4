// The profiler in process: the table a selection builds, the row each tick
// goes to, the report's order and totals, and the launch arithmetic.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/keyboard.h"
#include "profiler/halvex.h"
#include "profiler/profiler.h"
#include "profiler/wholeprofile.h"
#include "tests/debuginfo/dbgbuilder.h"

namespace m2::profiler {
namespace {

using m2test::DbgBuilder;

// A profiler whose keyboard reads `answers` from a pipe and whose screen is
// a temporary file.
class Session {
 public:
  explicit Session(const std::string& answers) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    readEnd_ = fds[0];
    EXPECT_EQ(write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    close(fds[1]);
    screenFile_ = std::tmpfile();
    screen_ = std::make_unique<TextOutput>(screenFile_);
    keyboard_ = std::make_unique<KeyboardDevice>(readEnd_);
    profiler_ = std::make_unique<Profiler>(*screen_, *keyboard_);
  }
  ~Session() {
    profiler_.reset();
    keyboard_.reset();
    screen_.reset();
    std::fclose(screenFile_);
    close(readEnd_);
  }

  Profiler& profiler() { return *profiler_; }

  void Select(const DbgBuilder& dbg, std::uint16_t announced) {
    const std::string& bytes = dbg.bytes();
    dbg::DbgReader reader(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    profiler_->ReadSelection(reader, announced);
  }

  std::string Screen() {
    screen_->Flush();
    std::string text;
    std::rewind(screenFile_);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, screenFile_)) > 0) text.append(chunk, n);
    return text;
  }

 private:
  int readEnd_ = -1;
  std::FILE* screenFile_ = nullptr;
  std::unique_ptr<TextOutput> screen_;
  std::unique_ptr<KeyboardDevice> keyboard_;
  std::unique_ptr<Profiler> profiler_;
};

std::vector<ProfileEntry> Rows(const Profiler& p) {
  std::vector<ProfileEntry> rows;
  for (std::size_t i = 0; i < p.entryCount(); ++i) rows.push_back(p.Entry(i));
  return rows;
}

// Two modules: A at paragraph 0 with procedures at 2, 10H and 20H (the
// last with lines), B at paragraph 30H; the entry segment is 0.
DbgBuilder TwoModules() {
  return DbgBuilder()
      .Header(0x87, 2, 0)
      .Module("A", 0, 0x30)
      .Proc("P1", 2)
      .Lines({{7, 2}, {8, 6}})
      .Proc("P2", 0x10)
      .Proc("P3", 0x20)
      .Lines({{20, 0x20}, {21, 0x24}, {22, 0x28}})
      .Module("B", 0x30, 0x10)
      .Proc("Q", 2)
      .Data("A", 0x40, 0)
      .Data("B", 0x40, 0x10);
}

TEST(ProfilerSelection, AllModulesFromTheAnnouncedLoadBase) {
  Session s("a");
  s.Select(TwoModules(), 0x1234);
  Profiler& p = s.profiler();
  EXPECT_EQ(p.profileMode(), ProfileMode::All);
  EXPECT_EQ(p.loadBase(), 0x1234);
  auto rows = Rows(p);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (ProfileEntry{0, 0, 0}));
  EXPECT_EQ(rows[1].value, 0x1234);
  EXPECT_EQ(p.Name(rows[1].label), "A");
  EXPECT_EQ(rows[2].value, 0x1264);
  EXPECT_EQ(p.Name(rows[2].label), "B");
  EXPECT_EQ(rows[3], (ProfileEntry{kEndValue, 0, 0}));
  EXPECT_EQ(s.Screen(), std::string(kQuestion) + "a\n");
}

TEST(ProfilerSelection, ModuleTakesTheProceduresOfItsGroupOnly) {
  Session s("mA\n");
  // The announced segment lies below the file's entry segment: 16-bit arithmetic.
  DbgBuilder dbg = TwoModules();
  std::string bytes = dbg.bytes();
  bytes[3] = 0x20;  // entry segment 0020H
  s.Select(DbgBuilder().Raw(bytes), 0x0010);
  Profiler& p = s.profiler();
  EXPECT_EQ(p.loadBase(), 0xFFF0);
  EXPECT_EQ(p.moduleSegment(), 0xFFF0);
  auto rows = Rows(p);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].value, 2);
  EXPECT_EQ(p.Name(rows[1].label), "P1");
  EXPECT_EQ(rows[2].value, 0x10);
  EXPECT_EQ(rows[3].value, 0x20);
  EXPECT_EQ(p.Name(rows[3].label), "P3");
  EXPECT_EQ(rows[4].value, kEndValue);
}

TEST(ProfilerSelection, ProcTakesTheLinesOfItsRecord) {
  Session s("pA\nP3\n");
  s.Select(TwoModules(), 0x100);
  auto rows = Rows(s.profiler());
  std::vector<ProfileEntry> expected = {{0, 0, 0}, {0x20, 20, 0}, {0x24, 21, 0}, {0x28, 22, 0}, {kEndValue, 0, 0}};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(s.profiler().moduleSegment(), 0x100);
}

TEST(ProfilerSelection, AbandonsWithTheMessage) {
  struct Case {
    std::string answers;
    DbgBuilder dbg;
    std::string_view message;
  };
  std::vector<Case> cases = {
      // A model key where a record must start.
      {"mB\n", DbgBuilder().Header(0x87, 2, 0).Module("B", 0, 16).Proc("Q", 2).Byte(0x86), kBadKey},
      // The group ends at the next data module record: nothing after it is read.
      {"mB\n", TwoModules().Byte(0x86), ""},
      {"mC\n", TwoModules(), kModuleNotFound},
      {"pB\nP1\n", TwoModules(), kProcNotFound},  // P1 is A's
      {"pA\nP2\n", TwoModules(), kNoLineInfo},
      {"pB\nQ\n", TwoModules(), kNoLineInfo},  // a data module record follows
      {"a", DbgBuilder().Header(0x81, 0, 0).Byte(0x82).Name(std::string(2049, 'n')), "name space overflow"},
  };
  for (const Case& c : cases) {
    Session s(c.answers);
    try {
      s.Select(c.dbg, 0);
      EXPECT_EQ(c.message, "") << "no abandon for " << c.answers;
    } catch (const AbandonProfile& a) {
      EXPECT_EQ(a.message, c.message) << c.answers;
    } catch (const dbg::DbgReadError& e) {
      EXPECT_EQ(std::string_view(e.what()), c.message) << c.answers;
    }
  }
}

// Where a tick goes: (CS, IP) to a row, in each mode, over TwoModules.
struct TickCase {
  std::uint16_t cs, ip;
  int row;
};

void ExpectRows(const std::string& answers, std::uint16_t loadBase, const std::vector<TickCase>& cases) {
  Session s(answers);
  s.Select(TwoModules(), loadBase);
  for (const TickCase& c : cases)
    EXPECT_EQ(s.profiler().RowForTick(c.cs, c.ip), c.row) << answers << std::hex << " at " << c.cs << ":" << c.ip;
}

TEST(ProfilerTicks, AllGoesByCodeSegmentAndTheRestToTheEndRow) {
  ExpectRows("a", 0x500, {{0x500, 0x10, 1}, {0x530, 0, 2}, {0x510, 0, 3}, {0xF000, 0x1234, 3}, {0, 0x10, 0}});
}

TEST(ProfilerTicks, ModuleGoesToTheProcedureAtOrBelowIp) {
  ExpectRows("mA\n", 0x500,
             {{0x530, 0x10, -1},  // another module
              {0xF000, 0x10, -1},
              {0x500, 0, 0},  // before the first procedure: row 0
              {0x500, 2, 1},
              {0x500, 0x0F, 1},
              {0x500, 0x10, 2},
              {0x500, 0x20, 3},
              {0x500, 0xFFFE, 3},  // the last procedure runs to the end of the segment
              {0x500, 0xFFFF, 4}});
}

TEST(ProfilerTicks, ProcGoesToTheLineAtOrBelowIpUpToTheLastLine) {
  ExpectRows("pA\nP3\n", 0x500,
             {{0x501, 0x22, -1},
              {0x500, 0x1F, 0},  // before the first line
              {0x500, 0x20, 1},
              {0x500, 0x27, 2},
              {0x500, 0x28, 4},  // from the last line's offset on: the end row
              {0x500, 0xFFFF, 4}});
}

TEST(ProfilerReport, LargestFirstTiesInTableOrderZeroRowsPrinted) {
  Session s("mA\n\x1b");
  s.Select(TwoModules(), 0x500);
  Profiler& p = s.profiler();
  auto tick = [&](std::uint16_t cs, std::uint16_t ip, int times) {
    for (int i = 0; i < times; ++i) p.CountTick(cs, ip);
  };
  tick(0x500, 2, 3);       // P1
  tick(0x500, 0x30, 3);    // P3, tied with P1
  tick(0xF000, 0, 4);      // DOS: the run only
  tick(0x500, 1, 5);       // row 0: counted, not printed
  tick(0x500, 0xFFFF, 6);  // the end row: counted, not printed
  EXPECT_EQ(p.runTicks(), 21);
  p.WriteReport();
  std::string screen = s.Screen();
  std::string report = screen.substr(screen.find(kStatsPrompt) + kStatsPrompt.size());
  EXPECT_EQ(report,
            "out> \n"
            "ticks:      3    procedure: P1\n"
            "ticks:      3    procedure: P3\n"
            "ticks:      0    procedure: P2\n"
            "\n"
            "Total ticks in range:       6\n"
            "Total ticks for run:       21\n");
}

TEST(ProfilerReport, CountersAndTotalsWrapAt16Bits) {
  Session s("a\x1b");
  s.Select(TwoModules(), 0x500);
  Profiler& p = s.profiler();
  for (int i = 0; i < 40000; ++i) {
    p.CountTick(0x500, 0);
    p.CountTick(0x530, 0);
  }
  EXPECT_EQ(p.runTicks(), 80000 % 65536);
  p.WriteReport();
  std::string screen = s.Screen();
  EXPECT_NE(screen.find("ticks:  40000   module: A\nticks:  40000   module: B\n\n"
                        "Total ticks in range:   14464\nTotal ticks for run:    14464\n"),
            std::string::npos)
      << screen;
}

TEST(HalvexLaunch, ReserveOnlyWhenMoreThan128ParagraphsAreLeft) {
  Reserve r = MakeReserve(0x1000, 0x2000);
  EXPECT_TRUE(r.made);
  EXPECT_EQ(r.remembered, 0x1000);
  EXPECT_EQ(r.heapEnd, 0x1080);
  r = MakeReserve(0x1000, 0x1080);
  EXPECT_FALSE(r.made);
  EXPECT_EQ(r.heapEnd, 0x1080);  // the top of the block: nothing released
  r = MakeReserve(0x1000, 0x1081);
  EXPECT_TRUE(r.made);
  EXPECT_EQ(r.heapEnd, 0x1080);
}

TEST(HalvexLaunch, ArgumentTextAndCommandTail) {
  EXPECT_EQ(ProgramArguments({"a", "b"}), "a b ");
  EXPECT_EQ(CommandTail("a b "), (std::vector<std::uint8_t>{4, 'a', ' ', 'b', ' ', 0x0D}));
  EXPECT_EQ(ProgramArguments({std::string(100, 'x'), std::string(100, 'y')}).size(), kMaxArgumentText);
  for (std::size_t n : {127u, 128u, 129u}) {
    std::vector<std::uint8_t> tail = CommandTail(std::string(n, 'q'));
    std::size_t kept = std::min<std::size_t>(n, 128);
    EXPECT_EQ(tail.front(), kept) << n;
    EXPECT_EQ(tail.size(), kept + (kept < 128 ? 2 : 1)) << n;  // a CR only below 128
    EXPECT_EQ(tail.back(), kept < 128 ? 0x0D : 'q') << n;
  }
}

// The whole run's profile charges every position as the reports do, also
// when a debug file lists procedures or lines out of offset order (the
// reports scan in file order; the whole profile searches): module A's
// procedures and B.R3's lines are out of order.
TEST(WholeProfileAttribution, EveryPositionAsInTheModuleAndProcReports) {
  const DbgBuilder dbg = DbgBuilder()
                             .Header(0x81, 2, 0)
                             .Module("A", 0, 0x40)
                             .Proc("P1", 0x10)
                             .Proc("P2", 0x30)
                             .Proc("P3", 0x20)
                             .Module("B", 0x04, 0x40)
                             .Proc("R1", 0x02)
                             .Proc("R3", 0x20)
                             .Lines({{30, 0x20}, {31, 0x2C}, {32, 0x24}, {33, 0x2E}})
                             .Proc("R4", 0x38)
                             .Data("A", 0x08, 0)
                             .Data("B", 0x08, 0);
  constexpr std::uint16_t kA = 0x0800;
  constexpr std::uint16_t kB = 0x0804;
  pc::Memory memory;
  WholeProfile whole;
  const std::string& bytes = dbg.bytes();
  dbg::DbgReader reader(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  whole.Read(reader);
  whole.Start(kA, memory);
  Session module("mA\n");
  module.Select(dbg, kA);
  Session proc("pB\nR3\n");
  proc.Select(dbg, kA);
  std::vector<std::uint16_t> positions;
  for (std::uint16_t ip = 0; ip < 0x48; ++ip) positions.push_back(ip);
  positions.push_back(0xFFFF);
  for (std::uint16_t segment : {kA, kB}) {
    for (std::uint16_t ip : positions) {
      whole.Sample(TickRegisters{segment, ip, 0x2000, 0xFF00, 0xFF00}, memory);
      module.profiler().CountTick(segment, ip);
      proc.profiler().CountTick(segment, ip);
    }
  }
  CallgrindProfile result = whole.Collect();
  std::map<std::string, std::uint64_t> byProcedure;
  std::map<std::uint16_t, std::uint64_t> byLine;
  for (const auto& fn : result.functions) {
    for (auto [line, ticks] : fn.lines) {
      byProcedure[fn.name] += ticks;
      if (fn.name == "B_R3" && line != 0) byLine[line] += ticks;
    }
  }
  const Profiler& m = module.profiler();
  for (std::size_t row = 1; row + 1 < m.entryCount(); ++row)
    EXPECT_EQ(byProcedure["A_" + std::string(m.Name(m.Entry(row).label))], m.Entry(row).ticks)
        << m.Name(m.Entry(row).label);
  const Profiler& p = proc.profiler();
  for (std::size_t row = 1; row + 1 < p.entryCount(); ++row)
    EXPECT_EQ(byLine[p.Entry(row).label], p.Entry(row).ticks) << "line " << p.Entry(row).label;
  EXPECT_EQ(byLine[30], 12u);  // 20H to 2BH: the first entry above is line 31's
  EXPECT_EQ(result.totalTicks, 2 * positions.size());
}

}  // namespace
}  // namespace m2::profiler
