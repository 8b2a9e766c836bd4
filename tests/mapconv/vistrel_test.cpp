// vistrel as users run it: the real program on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/debuginfo/dbgbuilder.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using m2test::Crlf;
using m2test::DbgBuilder;
using m2test::TempDir;

// The first byte of a debug file selects the memory model. The error test shows that 0x80 is
// refused there and that these keys are refused once records have begun.
constexpr std::uint8_t kLarge = 0x81, kMedium = 0x87, kSmall = 0x86;

// Runs the built tool in cwd with the given arguments and optional extra environment, and returns
// its exit code and both output streams.
m2test::ProcessResult Vistrel(const std::string& cwd, const std::vector<std::string>& args,
                              std::vector<std::pair<std::string, std::string>> env = {}) {
  m2test::ProcessSpec spec;
  spec.argv.push_back(m2test::ToolPath("vistrel"));
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = cwd;
  spec.env = std::move(env);
  return m2test::RunProcess(spec);
}

// The lines of a map as the file holds them: each ends in CR LF.
std::string MapText(const std::vector<std::string>& lines) {
  // An empty string in the list becomes a blank line, and Crlf turns every newline into CR LF.
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return Crlf(text);
}

// The check requires exactly one line: the tool's version prefix with no newline inside.
bool IsBanner(const std::string& line) {
  return line.rfind("VISTREL V2.0 ", 0) == 0 && line.find('\n') == std::string::npos;
}

// Everything a successful run says: the banner line and nothing else.
void ExpectQuietSuccess(const m2test::ProcessResult& r) {
  // A successful run prints nothing but the banner line and writes nothing to stderr.
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_TRUE(IsBanner(r.out.substr(0, r.out.size() - 1))) << r.out;
  EXPECT_EQ(r.err, "");
}

// An abort exits with code 7. It prints the banner and then " ---- " followed by the message on
// stdout. On stderr it prints the halt line and a hex segment:offset address, whose value is not
// checked. context labels which case failed.
void ExpectAbort(const m2test::ProcessResult& r, const std::string& message, const std::string& context = "") {
  EXPECT_EQ(r.exitCode, 7) << context;
  std::size_t end = r.out.find('\n');
  ASSERT_NE(end, std::string::npos) << context;
  EXPECT_TRUE(IsBanner(r.out.substr(0, end))) << context;
  EXPECT_EQ(r.out.substr(end + 1), " ---- " + message + "\n") << context;
  EXPECT_TRUE(std::regex_match(r.err, std::regex("--- HALTED\nPC Adrs = [0-9A-F]{4}:[0-9A-F]{4}\n")))
      << context << r.err;
}

// Runs vistrel on one debug file "p.dbg" and gives the map text.
std::string MapOf(const DbgBuilder& dbg) {
  // Each call uses a fresh directory. A missing map yields an empty string, so the comparison in
  // the caller fails instead of the read.
  TempDir dir;
  m2test::WriteFile(dir / "p.dbg", dbg.bytes());
  auto r = Vistrel(dir.path(), {"p"});
  ExpectQuietSuccess(r);
  return m2test::FileExists(dir / "p.map") ? m2test::ReadFile(dir / "p.map") : "";
}

// Every map opens with two blank lines and then the segment table heading.
const std::vector<std::string> kSegmentHeading = {"", "", " Start  Stop   Length Name                   Class"};

// The whole map is compared byte for byte against a hand-built debug file. Afterward the directory
// must hold only the input and the map, with no temporary file left behind.
TEST(Vistrel, WorkedExampleIsExact) {
  TempDir dir;
  const unsigned char bytes[] = {0x87, 0x02, 0x00, 0x00, 0x00,                                      //
                                 0x82, 0x44, 0x65, 0x6D, 0x6F, 0x00, 0x00, 0x00, 0x30, 0x00,        //
                                 0x84, 0x44, 0x65, 0x6D, 0x6F, 0x00, 0x02, 0x00,                    //
                                 0x85, 0x0A, 0x00, 0x02, 0x00, 0x0B, 0x00, 0x0C, 0x00, 0x00, 0x00,  //
                                 0x83, 0x44, 0x65, 0x6D, 0x6F, 0x00, 0x03, 0x00, 0x10, 0x00};
  // Guards the length of the hand-written table against a dropped or extra byte.
  static_assert(sizeof bytes == 44);  // the five records of the example table
  m2test::WriteFile(dir / "demo.dbg", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  auto r = Vistrel(dir.path(), {"demo"});
  ExpectQuietSuccess(r);
  const std::string expected =
      "\r\n"
      "\r\n"
      " Start  Stop   Length Name                   Class\r\n"
      " 00000H 0002FH 00030H CDemo                  PROG\r\n"
      " 00030H 0003FH 00010H DATASEG                DATA\r\n"
      "\r\n"
      " Origin   Group\r\n"
      " 0003:0   DGROUP\r\n"
      " 0000:0   PGROUP\r\n"
      "\r\n"
      "  Address         Publics by Name\r\n"
      "\r\n"
      " 0000:0002       Demo_Demo\r\n"
      "\r\n"
      "  Address         Publics by Value\r\n"
      "\r\n"
      " 0000:0002       Demo_Demo\r\n"
      "\r\n"
      "Program entry point at 0000:0002\r\n"
      "\r\n"
      "Line numbers for Demo.M2O(Demo.MOD) segment CDemo                  \r\n"
      "\r\n"
      "    10 0000:0002    11 0000:000C\r\n"
      "\r\n";
  EXPECT_EQ(m2test::ReadFile(dir / "demo.map"), expected);
  EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"demo.dbg", "demo.map"}));
}

// No argument and an empty argument both count as missing. The tool exits with 1 and prints the
// usage line after the banner, and it creates no file.
TEST(Vistrel, UsageWithoutArgument) {
  TempDir dir;
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    auto r = Vistrel(dir.path(), args);
    EXPECT_EQ(r.exitCode, 1);
    std::size_t end = r.out.find('\n');
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(IsBanner(r.out.substr(0, end)));
    EXPECT_EQ(r.out.substr(end + 1), " usage: VISTREL file\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(m2test::ListDir(dir.path()).empty());
}

// The same two modules and data modules are used in each model. Large lists a C and a D line per
// module. Medium merges the data into one DATASEG from paragraph 0x10 to the end of the last data
// module. Small also merges the code into one CODESEG: paragraph 0 through 0x30 + 0xD0 = 0x100
// bytes.
TEST(Vistrel, SegmentAndGroupLinesOfEachModel) {
  struct Case {
    const char* model;
    std::uint8_t key;
    std::vector<std::string> segments;
  } cases[] = {
      {"large",
       kLarge,
       {" 00000H 0002FH 00030H CFirst                 PROG", " 00030H 000FFH 000D0H CSecond                PROG",
        " 00100H 0011FH 00020H DFirst                 DATA",
        // A data segment of size 0 stops one paragraph below its start.
        " 00120H 0011FH 00000H DSecond                DATA"}},
      {"medium",
       kMedium,
       {" 00000H 0002FH 00030H CFirst                 PROG", " 00030H 000FFH 000D0H CSecond                PROG",
        " 00100H 0011FH 00020H DATASEG                DATA"}},
      {"small",
       kSmall,
       {" 00000H 000FFH 00100H CODESEG                PROG", " 00100H 0011FH 00020H DATASEG                DATA"}},
  };
  for (const auto& c : cases) {
    DbgBuilder dbg;
    dbg.Header(c.key, 2, 0)
        .Module("First", 0, 0x30)
        .Module("Second", 3, 0xD0)
        .Data("First", 0x10, 0x20)
        .Data("Second", 0x12, 0);
    std::vector<std::string> lines = kSegmentHeading;
    lines.insert(lines.end(), c.segments.begin(), c.segments.end());
    // DGROUP's origin is the first data module's paragraph 0x10, and PGROUP stays at 0000. With no
    // procedures, both public lists stay empty.
    for (const char* line :
         {"", " Origin   Group", " 0010:0   DGROUP", " 0000:0   PGROUP", "", "  Address         Publics by Name", "",
          "", "  Address         Publics by Value", "", "", "Program entry point at 0000:0002", ""}) {
      lines.push_back(line);
    }
    EXPECT_EQ(MapOf(dbg), MapText(lines)) << c.model;
  }
}

// The name column holds 22 characters. A 22-character name runs straight into the class word,
// while a 21-character name leaves one space before it.
TEST(Vistrel, LongNamesFillTheColumnAndMissingDataShowsZero) {
  const std::string name22 = "ABCDEFGHIJKLMNOPQRSTUV";
  const std::string name21 = "ABCDEFGHIJKLMNOPQRSTU";
  DbgBuilder dbg;
  dbg.Header(kLarge, 0, 0)
      .Module(name22, 0, 0x10)
      .Proc("p", 2)
      .Lines({{1, 2}})
      .Module(name21, 1, 0x10)
      .Data(name21, 2, 0x10);
  // The first module has no data module record, so its D line shows start 0 and length 0. Its stop
  // is one paragraph below 0 and prints as FFFFFH.
  std::string map = MapOf(dbg);
  std::vector<std::string> lines = kSegmentHeading;
  for (const char* line :
       {" 00000H 0000FH 00010H CABCDEFGHIJKLMNOPQRSTUVPROG", " 00010H 0001FH 00010H CABCDEFGHIJKLMNOPQRSTU PROG",
        // The module's data module record never came.
        " 00000H FFFFFH 00000H DABCDEFGHIJKLMNOPQRSTUVDATA", " 00020H 0002FH 00010H DABCDEFGHIJKLMNOPQRSTU DATA", "",
        " Origin   Group", " 0000:0   DGROUP", " 0000:0   PGROUP", ""}) {
    lines.push_back(line);
  }
  // Only the opening sections are compared here. The line numbers are checked separately below.
  EXPECT_EQ(map.substr(0, MapText(lines).size()), MapText(lines));
  EXPECT_NE(map.find(Crlf("Line numbers for " + name22 + ".M2O(" + name22 + ".MOD) segment C" + name22 +
                          "\n\n     1 0000:0002\n\n")),
            std::string::npos)
      << map;
}

// A large-model file with no modules prints only the headings. The small model still prints
// CODESEG and DATASEG, both empty, with stop FFFFFH. The entry point prints segment then offset:
// Header(…, 0x10, 0x20) gives 0020:0010.
TEST(Vistrel, HeaderOnlyFileGivesEmptySections) {
  EXPECT_EQ(MapOf(DbgBuilder().Header(kLarge, 0x10, 0x20)),
            MapText({"", "", " Start  Stop   Length Name                   Class", "", " Origin   Group",
                     " 0000:0   DGROUP", " 0000:0   PGROUP", "", "  Address         Publics by Name", "", "",
                     "  Address         Publics by Value", "", "", "Program entry point at 0020:0010", ""}));
  EXPECT_EQ(
      MapOf(DbgBuilder().Header(kSmall, 0, 0)),
      MapText({"", "", " Start  Stop   Length Name                   Class",
               " 00000H FFFFFH 00000H CODESEG                PROG", " 00000H FFFFFH 00000H DATASEG                DATA",
               "", " Origin   Group", " 0000:0   DGROUP", " 0000:0   PGROUP", "", "  Address         Publics by Name",
               "", "", "  Address         Publics by Value", "", "", "Program entry point at 0000:0000", ""}));
}

// Modules AB and A (A is a prefix of AB), the name x in both, two entries
// A_y, and equal addresses. The order of equal entries is the one the
// partitioning leaves: by name the two A_y stand in the opposite of file
// order, and by value AB_x stays before AB_Run.
TEST(Vistrel, PublicsByNameAndByValue) {
  // By name, the module name decides first, so A's entries precede AB's. Within a module 'R' sorts
  // before 'x', which puts AB_Run before AB_x. DGROUP starts at AB's data paragraph 6, and
  // DATASEG's length is the two data modules of 10H each.
  DbgBuilder dbg;
  dbg.Header(kMedium, 2, 0)
      .Module("AB", 0, 0x40)
      .Proc("x", 2)
      .Proc("Run", 2)
      .Module("A", 4, 0x20)
      .Proc("y", 6)
      .Proc("x", 2)
      .Proc("y", 8)
      .Data("AB", 6, 0x10)
      .Data("A", 7, 0x10);
  EXPECT_EQ(MapOf(dbg), MapText({"",
                                 "",
                                 " Start  Stop   Length Name                   Class",
                                 " 00000H 0003FH 00040H CAB                    PROG",
                                 " 00040H 0005FH 00020H CA                     PROG",
                                 " 00060H 0007FH 00020H DATASEG                DATA",
                                 "",
                                 " Origin   Group",
                                 " 0006:0   DGROUP",
                                 " 0000:0   PGROUP",
                                 "",
                                 "  Address         Publics by Name",
                                 "",
                                 " 0004:0002       A_x",
                                 " 0004:0008       A_y",
                                 " 0004:0006       A_y",
                                 " 0000:0002       AB_Run",
                                 " 0000:0002       AB_x",
                                 "",
                                 "  Address         Publics by Value",
                                 "",
                                 " 0000:0002       AB_x",
                                 " 0000:0002       AB_Run",
                                 " 0004:0002       A_x",
                                 " 0004:0006       A_y",
                                 " 0004:0008       A_y",
                                 "",
                                 "Program entry point at 0000:0002",
                                 ""}));
}

// In the small model every address has the first module's paragraph as its
// segment and the module's paragraph folded into the offset, in 16 bits;
// the sort by value still goes by paragraph, not by the printed offset.
TEST(Vistrel, SmallModelAddresses) {
  // Second's Work at offset 2 prints as 4·16 + 2 = 0042. Far's Wrap at offset 0x20 sums to 0xFFF0
  // + 0x20 = 0x10010, which prints as 0010. Far's line at 0x22 likewise prints as 0012. CODESEG
  // ends at 1000FH, and its length 10010H shows only its low 16 bits, 00010H. Second has no line
  // entries, so it gets no line section.
  DbgBuilder dbg;
  dbg.Header(kSmall, 0x32, 0)
      .Module("Main", 0, 0x40)
      .Proc("Main", 2)
      .Lines({{3, 2}, {4, 6}})
      .Module("Second", 4, 0x20)
      .Proc("Work", 2)
      .Module("Far", 0x0FFF, 0x20)
      .Proc("Wrap", 0x20)
      .Lines({{9, 0x22}})
      .Data("Main", 0x1001, 0x10)
      .Data("Second", 0x1002, 0x10)
      .Data("Far", 0x1003, 0x20);
  EXPECT_EQ(MapOf(dbg), MapText({"",
                                 "",
                                 " Start  Stop   Length Name                   Class",
                                 " 00000H 1000FH 00010H CODESEG                PROG",
                                 " 10010H 1004FH 00040H DATASEG                DATA",
                                 "",
                                 " Origin   Group",
                                 " 1001:0   DGROUP",
                                 " 0000:0   PGROUP",
                                 "",
                                 "  Address         Publics by Name",
                                 "",
                                 " 0000:0010       Far_Wrap",
                                 " 0000:0002       Main_Main",
                                 " 0000:0042       Second_Work",
                                 "",
                                 "  Address         Publics by Value",
                                 "",
                                 " 0000:0002       Main_Main",
                                 " 0000:0042       Second_Work",
                                 " 0000:0010       Far_Wrap",
                                 "",
                                 "Program entry point at 0000:0032",
                                 "",
                                 "Line numbers for Main.M2O(Main.MOD) segment CMain                  ",
                                 "",
                                 "     3 0000:0002     4 0000:0006",
                                 "",
                                 "Line numbers for Far.M2O(Far.MOD) segment CFar                   ",
                                 "",
                                 "     9 0000:0012",
                                 ""}));
}

// Each line entry is a line number right-aligned in six characters followed by a segment:offset
// address, four to a line. The large model shows each module's own paragraph as the segment, here
// 0004 for M. N's empty line record and O, which has no procedure, add no section.
TEST(Vistrel, LineNumberSectionLayout) {
  DbgBuilder dbg;
  dbg.Header(kLarge, 0, 0)
      .Module("L", 0, 0x40)
      .Proc("a", 2)
      .Lines({{1, 2}, {20, 4}, {300, 6}})
      .Proc("b", 8)
      .Lines({{4000, 8}, {65535, 0xA}})
      .Module("M", 4, 0x10)
      .Proc("c", 2)
      .Lines({{7, 2}, {8, 4}, {9, 6}, {10, 8}})
      .Module("N", 5, 0x10)
      .Proc("d", 2)
      .Lines({})  // the end word alone adds no line
      .Module("O", 6, 0x10);
  std::string map = MapOf(dbg);
  std::size_t section = map.find("Line numbers for ");
  ASSERT_NE(section, std::string::npos) << map;
  // Five entries of two procedures: four on a line, then one; four entries
  // make exactly one line. Modules without entries are left out.
  EXPECT_EQ(map.substr(section),
            MapText({"Line numbers for L.M2O(L.MOD) segment CL                     ", "",
                     "     1 0000:0002    20 0000:0004   300 0000:0006  4000 0000:0008", " 65535 0000:000A", "",
                     "Line numbers for M.M2O(M.MOD) segment CM                     ", "",
                     "     7 0004:0002     8 0004:0004     9 0004:0006    10 0004:0008", ""}));
}

// The first module named Twin takes the data module. The second Twin shows the empty D line, with
// start 0, stop FFFFFH and length 0.
TEST(Vistrel, DataModuleGoesToTheFirstModuleOfItsName) {
  DbgBuilder dbg;
  dbg.Header(kLarge, 0, 0).Module("Twin", 0, 0x10).Module("Twin", 1, 0x10).Data("Twin", 2, 0x10);
  std::string map = MapOf(dbg);
  std::vector<std::string> lines = kSegmentHeading;
  for (const char* line :
       {" 00000H 0000FH 00010H CTwin                  PROG", " 00010H 0001FH 00010H CTwin                  PROG",
        " 00020H 0002FH 00010H DTwin                  DATA", " 00000H FFFFFH 00000H DTwin                  DATA"}) {
    lines.push_back(line);
  }
  EXPECT_EQ(map.substr(0, MapText(lines).size()), MapText(lines));
}

// Each case picks out one error. A bad first byte gives "bad dbg file". A record where its key is
// not allowed gives "bad key". A data module that is not named exactly like the current module
// gives "unexpected data module". A file ending where a field should begin gives "read past
// e-o-f". A file ending halfway through a 16-bit word gives "bad read".
TEST(Vistrel, EveryReadingErrorAbortsWithoutAMap) {
  const DbgBuilder header = DbgBuilder().Header(kLarge, 0, 0);
  auto after = [&](const std::string& bytes) { return header.bytes() + bytes; };
  const std::string moduleA = DbgBuilder().Module("A", 0, 0x10).bytes();
  const std::string procX = DbgBuilder().Proc("x", 2).bytes();
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty file", "", "bad dbg file"},
      {"not a model key", std::string("\x80\0\0\0\0", 5), "bad dbg file"},
      {"a record key first", DbgBuilder().Module("A", 0, 0).bytes(), "bad dbg file"},
      {"procedure outside a group", after(procX), "bad key in dbg file"},
      {"procedure after a data module", after(moduleA + DbgBuilder().Data("A", 1, 0).bytes() + procX),
       "bad key in dbg file"},
      {"second line record", after(moduleA + procX + DbgBuilder().Lines({{1, 2}}).Lines({{2, 4}}).bytes()),
       "bad key in dbg file"},
      {"line record outside a group", after(DbgBuilder().Lines({{1, 2}}).bytes()), "bad key in dbg file"},
      {"model key as record key", after("\x86"), "bad key in dbg file"},
      {"model key after a group", after(moduleA + "\x87"), "bad key in dbg file"},
      {"key 80H", after("\x80"), "bad key in dbg file"},
      {"data module first", after(DbgBuilder().Data("A", 1, 0).bytes()), "unexpected data module in dbg file"},
      {"data module of another name", after(moduleA + DbgBuilder().Data("B", 1, 0).bytes()),
       "unexpected data module in dbg file"},
      {"data module of a prefix", after(DbgBuilder().Module("AB", 0, 0).Data("A", 1, 0).bytes()),
       "unexpected data module in dbg file"},
      {"key alone", "\x81", "trying to read past e-o-f"},
      {"header without segment", std::string("\x81\x02\x00", 3), "trying to read past e-o-f"},
      {"end after module key", after("\x82"), "trying to read past e-o-f"},
      {"end after module name",
       after(std::string("\x82"
                         "A\0",
                         3)),
       "trying to read past e-o-f"},
      {"end inside procedure name", after(moduleA + "\x84xy"), "trying to read past e-o-f"},
      {"end after line key", after(moduleA + procX + "\x85"), "trying to read past e-o-f"},
      {"end after a line number", after(moduleA + procX + std::string("\x85\x01\x00", 3)), "trying to read past e-o-f"},
      {"end inside entry offset", "\x81\x02", "bad read"},
      {"end inside codePara",
       after(std::string("\x82"
                         "A\0\x01",
                         4)),
       "bad read"},
      {"end inside a line offset", after(moduleA + procX + std::string("\x85\x01\x00\x02", 4)), "bad read"},
      {"end inside dataSize",
       after(moduleA + std::string("\x83"
                                   "A\0\x01\x00\x10",
                                   6)),
       "bad read"},
  };
  // Each case must abort and leave the directory holding only the input file.
  for (const auto& c : cases) {
    TempDir dir;
    m2test::WriteFile(dir / "p.dbg", c.bytes);
    ExpectAbort(Vistrel(dir.path(), {"p"}), c.message, c.what);
    EXPECT_EQ(m2test::ListDir(dir.path()), std::vector<std::string>{"p.dbg"}) << c.what;
  }
  // A missing debug file aborts before anything is created.
  TempDir empty;
  ExpectAbort(Vistrel(empty.path(), {"p"}), "cannot open dbg file");
  EXPECT_TRUE(m2test::ListDir(empty.path()).empty());
}

// 255 modules and 2048 procedures are the most the tool accepts, and one more of either aborts.
// Every procedure in procs() has the same name and address.
TEST(Vistrel, ModuleAndProcedureLimits) {
  auto modules = [](unsigned count) {
    DbgBuilder dbg;
    dbg.Header(kLarge, 0, 0);
    for (unsigned k = 0; k < count; ++k)
      dbg.Module(std::string("m").append(std::to_string(k)), static_cast<std::uint16_t>(k), 0x10);
    return dbg;
  };
  // Every entry equal: the sort must still end, with every entry listed.
  auto procs = [](unsigned count) {
    DbgBuilder dbg;
    dbg.Header(kLarge, 0, 0).Module("M", 0, 0x10);
    for (unsigned k = 0; k < count; ++k) dbg.Proc("p", 2);
    return dbg;
  };
  // Counts every occurrence of what in text, stepping one character past each match.
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(MapOf(modules(255)), "PROG\r\n"), 255u);
  // Each procedure appears in both public lists, so 2048 procedures give 2 × 2048 lines.
  EXPECT_EQ(count(MapOf(procs(2048)), " 0000:0002       M_p\r\n"), 2u * 2048u);

  TempDir dir;
  m2test::WriteFile(dir / "p.dbg", modules(256).bytes());
  ExpectAbort(Vistrel(dir.path(), {"p"}), "too many modules");
  m2test::WriteFile(dir / "p.dbg", procs(2049).bytes());
  ExpectAbort(Vistrel(dir.path(), {"p"}), "too many procedures");
  EXPECT_EQ(m2test::ListDir(dir.path()), std::vector<std::string>{"p.dbg"});
}

// Module "M" takes 2 bytes of the 8193, then 1023 distinct names of 7
// characters take 8 bytes each: 8186 bytes are used, 7 are left.
TEST(Vistrel, NameSpaceOverflow) {
  // Zero-padding the numbers gives 1023 distinct seven-character names. The added names go to
  // offset 4.
  auto filled = [](std::vector<std::string> more) {
    DbgBuilder dbg;
    dbg.Header(kLarge, 0, 0).Module("M", 0, 0x10);
    for (unsigned k = 0; k < 1023; ++k) {
      std::string digits = std::to_string(k);
      dbg.Proc(std::string("q").append(6 - digits.size(), '0').append(digits), 2);
    }
    for (const auto& name : more) dbg.Proc(name, 4);
    return dbg;
  };
  struct Case {
    const char* what;
    std::vector<std::string> more;
    bool overflows;
  } cases[] = {
      {"pool exactly full", {"abcdef"}, false},
      {"one byte too many", {"abcdefg"}, true},
      // A name already in the pool still needs room for its temporary copy.
      {"duplicate without room for its copy", {"abcde", "M"}, true},
      {"duplicate whose copy just fits", {"abcd", "M"}, false},
      {"duplicate of a name far back", {"abcd", "q000000"}, true},
  };
  // Room left is 7 bytes, and each name needs its length plus one. "abcdef" takes exactly 7, and
  // "abcdefg" needs 8. "abcde" leaves 1, but the copy of "M" needs 2. "abcd" leaves 2, which fits
  // "M". The same 2 bytes cannot hold the 8 that the copy of "q000000" needs.
  for (const auto& c : cases) {
    TempDir dir;
    m2test::WriteFile(dir / "p.dbg", filled(c.more).bytes());
    auto r = Vistrel(dir.path(), {"p"});
    if (c.overflows) {
      ExpectAbort(r, "name space overflow", c.what);
      EXPECT_FALSE(m2test::FileExists(dir / "p.map")) << c.what;
    } else {
      ExpectQuietSuccess(r);
      EXPECT_TRUE(m2test::FileExists(dir / "p.map")) << c.what;
    }
  }
}

// Arguments after the first are ignored.
TEST(Vistrel, FileNames) {
  const std::string dbg = DbgBuilder().Header(kLarge, 0, 0).Module("A", 0, 0x10).bytes();
  {
    // A debug file copied from a DOS disk is found; an existing map of the
    // DOS-style name is replaced.
    TempDir dir;
    m2test::WriteFile(dir / "PROG.DBG", dbg);
    // The debug file is found regardless of case, and the new map is named after the argument as
    // given.
    ExpectQuietSuccess(Vistrel(dir.path(), {"prog"}));
    EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"PROG.DBG", "prog.map"}));
    m2test::WriteFile(dir / "prog.map", "old");
    std::filesystem::rename(dir / "prog.map", dir / "PROG.MAP");
    // An existing map whose name differs only in case is overwritten in place rather than joined
    // by a second file. The new content replaces "old", so it starts with the two blank lines.
    ExpectQuietSuccess(Vistrel(dir.path(), {"Prog", "ignored", "args"}));
    EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"PROG.DBG", "PROG.MAP"}));
    EXPECT_EQ(m2test::ReadFile(dir / "PROG.MAP").substr(0, 4), "\r\n\r\n");
  }
  {
    // A path is one argument, never split at "/", and keeps its full length.
    TempDir dir;
    // The 100-character name and the two directory levels test that the path is used whole.
    std::string longName(100, 'n');
    std::filesystem::create_directories(dir / "sub/o");
    m2test::WriteFile(dir / ("sub/o/" + longName + ".dbg"), dbg);
    ExpectQuietSuccess(Vistrel(dir.path(), {"sub/o/" + longName}));
    EXPECT_TRUE(m2test::FileExists(dir / ("sub/o/" + longName + ".map")));
  }
  {
    // The extension is always appended: prog.dbg names prog.dbg.dbg.
    TempDir dir;
    m2test::WriteFile(dir / "prog.dbg", dbg);
    // With only prog.dbg present, the argument prog.dbg finds nothing to open. When prog.dbg.dbg
    // exists, the input prog.dbg must come out unchanged.
    ExpectAbort(Vistrel(dir.path(), {"prog.dbg"}), "cannot open dbg file");
    m2test::WriteFile(dir / "prog.dbg.dbg", dbg);
    ExpectQuietSuccess(Vistrel(dir.path(), {"prog.dbg"}));
    EXPECT_EQ(m2test::ReadFile(dir / "prog.dbg"), dbg);
    EXPECT_TRUE(m2test::FileExists(dir / "prog.dbg.map"));
  }
}

// A directory at the map's path cannot be opened for writing, so the tool aborts.
TEST(Vistrel, MapThatCannotBeWritten) {
  const std::string dbg = DbgBuilder().Header(kLarge, 0, 0).Module("A", 0, 0x10).bytes();
  {
    TempDir dir;
    m2test::WriteFile(dir / "p.dbg", dbg);
    std::filesystem::create_directory(dir / "p.map");
    ExpectAbort(Vistrel(dir.path(), {"p"}), "cannot create .MAP file");
  }
  {
    // The map would replace the debug file it is made from.
    TempDir dir;
    m2test::WriteFile(dir / "p.dbg", dbg);
    // A link from the map name to the debug file must be refused, and the debug file must stay
    // intact.
    std::filesystem::create_symlink("p.dbg", dir / "p.map");
    ExpectAbort(Vistrel(dir.path(), {"p"}), "cannot create .MAP file");
    EXPECT_EQ(m2test::ReadFile(dir / "p.dbg"), dbg);
  }
  {
    // A full disk: reported, and the map before it stays as it was.
    TempDir dir;
    m2test::WriteFile(dir / "p.dbg", dbg);
    m2test::WriteFile(dir / "p.map", "the map before\r\n");
    // The fault variable makes writing p.map fail. Afterward the old map is unchanged and no other
    // file is left in the directory.
    ExpectAbort(Vistrel(dir.path(), {"p"}, m2test::FaultEnv({{"M2FAULT_WRITE", "p.map:100"}})),
                "error writing .MAP file");
    EXPECT_EQ(m2test::ReadFile(dir / "p.map"), "the map before\r\n");
    EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"p.dbg", "p.map"}));
  }
  {
    // A full device behind a link: written directly, and the link stays.
    TempDir dir;
    m2test::WriteFile(dir / "p.dbg", dbg);
    // Writing through the link to /dev/full fails. The link itself is neither replaced nor
    // removed.
    std::filesystem::create_symlink("/dev/full", dir / "p.map");
    ExpectAbort(Vistrel(dir.path(), {"p"}), "error writing .MAP file");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "p.map"), "/dev/full");
    EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"p.dbg", "p.map"}));
  }
}

// Interrupted while the map is being written into a pipe nobody reads (it
// stalls once the pipe is full): the pipe is written directly and stays.
TEST(Vistrel, InterruptedMapLeavesAPipeInPlace) {
  TempDir dir;
  DbgBuilder dbg;
  dbg.Header(kLarge, 0, 0).Module("M", 0, 0x10);
  // All 2048 entries are equal, which makes the map larger than the pipe can hold.
  for (unsigned k = 0; k < 2048; ++k) dbg.Proc("p", 2);  // about 100 KB of map
  m2test::WriteFile(dir / "p.dbg", dbg.bytes());
  ASSERT_EQ(::mkfifo((dir / "p.map").c_str(), 0600), 0);

  std::string tool = m2test::ToolPath("vistrel");
  std::string name = "p";
  char* argv[] = {tool.data(), name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts in the temp directory so it finds p.dbg by relative name. Its stdout and
  // stderr go to /dev/null.
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The pause gives the tool time to fill the pipe and block. WNOHANG returning 0 confirms it is
  // still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "vistrel did not stall on the full pipe";
  ::kill(pid, SIGINT);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The tool must catch SIGINT and exit with status 130 rather than die by the signal. The FIFO
  // must still be there afterward, not replaced by a regular file.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"p.dbg", "p.map"}));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "p.map"));
}

}  // namespace
