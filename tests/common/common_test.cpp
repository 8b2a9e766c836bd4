#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "common/arguments.h"
#include "common/console.h"
#include "common/hostfs.h"
#include "common/outputfile.h"
#include "common/program.h"
#include "common/termination.h"
#include "common/text.h"
#include "tests/support/files.h"

namespace m2 {
namespace {

using m2test::TempDir;

TEST(Numbers, WriteCardAndWriteHexFields) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {FormatCard(7, 6), "     7"},  {FormatCard(123456, 3), "123456"},  // never cut
      {FormatCard(0, 0), "0"},       {FormatHex(0x3A2F, 5), " 3A2F"},    // Memory left style
      {FormatHex(0x1F, 2), "1F"},    {FormatHex(0x1F, 4), "001F"},       // two digits only for width <= 2
      {FormatHex(0x100, 2), "0100"}, {FormatHex(0xABC, 7), "   0ABC"},   // listing column
      {FormatHex(0x5, 0), "05"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

bool TarvikLikeSwitch(std::string_view segment) {
  std::string s = UpperAscii(segment);
  return s == "/S" || s == "/H" || s == "/O" || s == "/L" || s == "/K" || s == "/SWAP";
}

TEST(Arguments, SwitchTailIsSplitOffOnly) {
  struct Case {
    std::vector<std::string> host;
    std::vector<std::string> want;
  } cases[] = {
      {{"PROG/O"}, {"PROG", "/O"}},
      {{"x/o/l"}, {"x", "/o", "/l"}},
      {{"prog/s", "4000/h", "100"}, {"prog", "/s", "4000", "/h", "100"}},
      {{"build/PROG"}, {"build/PROG"}},
      {{"build/o/PROG"}, {"build/o/PROG"}},
      {{"../lib/Main"}, {"../lib/Main"}},
      {{"/o"}, {"/o"}},
      {{"/o/l"}, {"/o", "/l"}},
      {{"dir/x/swap"}, {"dir/x", "/swap"}},
      {{"a b/O"}, {"a b", "/O"}},  // blanks stay inside a host argument
      {{"/tmp/x"}, {"/tmp/x"}},
  };
  for (const auto& c : cases) {
    ArgumentScanner scanner(c.host, TarvikLikeSwitch);
    std::vector<std::string> got;
    for (std::string a = scanner.NextArgument(); !a.empty(); a = scanner.NextArgument()) got.push_back(a);
    EXPECT_EQ(got, c.want) << c.host[0];
  }
  ArgumentScanner plain(std::vector<std::string>{"HELLO/O"});
  EXPECT_EQ(plain.NextArgument(), "HELLO/O");
  EXPECT_EQ(plain.NextArgument(), "");
}

TEST(SearchPath, SemicolonsColonsAndDrivePrefixes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitSearchPath("C:\\LIB;D:"), (V{"C:\\LIB", "D:"}));
  EXPECT_EQ(SplitSearchPath("/usr/m2:/opt/lib;rel"), (V{"/usr/m2", "/opt/lib", "rel"}));
  EXPECT_EQ(SplitSearchPath("a;;b"), (V{"a"}));  // an empty entry ends the search
  EXPECT_EQ(SplitSearchPath("ab::cd"), (V{"ab"}));
  EXPECT_EQ(SplitSearchPath("a::b"), (V{"a:", "b"}));  // "a:" is a drive prefix
  EXPECT_EQ(SplitSearchPath(""), V{});
  EXPECT_EQ(SplitSearchPath("a;b;"), (V{"a", "b"}));
  EXPECT_EQ(SplitSearchPath("ab:c"), (V{"ab", "c"}));  // not a single letter: a separator
}

TEST(HostNames, DosKeyCutsTo83AndIgnoresCase) {
  EXPECT_EQ(DosKey("InOut.M2O"), "INOUT.M2O");
  EXPECT_EQ(DosKey("VeryLongModuleName.m2obj"), "VERYLONG.M2O");
  EXPECT_EQ(DosKey("README"), "README");
}

TEST(HostNames, ResolvesTheWayDosSeesTheFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "LIB");
  m2test::WriteFile(dir / "LIB/INOUT.M2O", "x");
  m2test::WriteFile(dir / "LIB/VERYLONG.M2O", "y");
  m2test::WriteFile(dir / "LIB/Twin.txt", "1");
  m2test::WriteFile(dir / "LIB/TWIN.TXT", "2");
  EXPECT_EQ(ResolveExistingFile(dir.path() + "\\lib\\InOut.m2o"), dir / "LIB/INOUT.M2O");
  EXPECT_EQ(ResolveExistingFile(dir / "lib/VeryLongModuleName.M2O"), dir / "LIB/VERYLONG.M2O");
  // The name as typed wins; otherwise the first match in sorted order.
  EXPECT_EQ(ResolveExistingFile(dir / "LIB/Twin.txt"), dir / "LIB/Twin.txt");
  EXPECT_EQ(ResolveExistingFile(dir / "LIB/twin.txt"), dir / "LIB/TWIN.TXT");
  EXPECT_FALSE(ResolveExistingFile(dir / "LIB/missing.txt"));
  EXPECT_FALSE(ResolveExistingFile(dir / "lib"));  // a folder is not a file
  // Creating replaces the DOS match, or creates the name as typed.
  EXPECT_EQ(ResolveForCreate(dir / "lib/inout.M2O"), dir / "LIB/INOUT.M2O");
  EXPECT_EQ(ResolveForCreate(dir / "lib/New.EXE"), dir / "LIB/New.EXE");
  // A name with a second dot is no DOS name, so it matches nothing.
  EXPECT_FALSE(ResolveExistingFile(dir / "LIB/inout.m2o.m2o"));
  EXPECT_EQ(ResolveForCreate(dir / "LIB/inout.M2O.map"), dir / "LIB/inout.M2O.map");
}

TEST(HostNames, FindOnPathTriesTheNameThenEachDirectory) {
  TempDir dir;
  std::filesystem::create_directories(dir / "one");
  std::filesystem::create_directories(dir / "two");
  std::filesystem::create_directories(dir / "three");
  m2test::WriteFile(dir / "two/MOD.M2O", "2");
  m2test::WriteFile(dir / "three/MOD.M2O", "3");
  std::string value = dir / "one" + ";" + dir / "two" + ":" + dir / "three";
  setenv("M2TEST_PATH", value.c_str(), 1);
  auto found = FindOnPath("Mod.M2O", "M2TEST_PATH");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->shownName, dir / "two" + "\\Mod.M2O");  // shown as built
  EXPECT_EQ(found->hostPath, dir / "two/MOD.M2O");
  std::string stopped = dir / "one" + ";;" + dir / "two";
  setenv("M2TEST_PATH", stopped.c_str(), 1);
  EXPECT_FALSE(FindOnPath("Mod.M2O", "M2TEST_PATH"));
  unsetenv("M2TEST_PATH");
  EXPECT_FALSE(FindOnPath("Mod.M2O", "M2TEST_PATH"));
  EXPECT_TRUE(FindOnPath(dir / "two/mod.m2o", "M2TEST_PATH"));
}

TEST(TextOutputTest, RedirectedLinesEndInCrLfAndConsoleStays) {
  TempDir dir;
  std::FILE* console = std::tmpfile();
  {
    TextOutput out(console);
    out.WriteString("to screen");
    out.WriteLn();
    ASSERT_TRUE(out.RedirectOutput(dir / "REPORT.TXT"));
    out.WriteString("ticks: ");
    out.WriteCard(25, 6);
    out.WriteLn();
    EXPECT_TRUE(out.RestoreOutput());
    out.WriteString("back");
    out.WriteLn();
    EXPECT_FALSE(out.RedirectOutput(dir / "no/such/dir/X.TXT"));
    out.WriteString("still here");
    out.Flush();
  }
  EXPECT_EQ(m2test::ReadFile(dir / "REPORT.TXT"), "ticks:     25\r\n");
  std::rewind(console);
  char buf[100] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, console);
  EXPECT_EQ(std::string(buf, n), "to screen\nback\nstill here");
  std::fclose(console);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An output replaces its target only when committed: until then, and after
// it is abandoned or the program ends, the target is as it was and nothing
// is left beside it. A replaced file keeps its mode, a new one has what
// the umask gives, and a link to a file stays a link.
TEST(OutputFileTest, ReplacesItsTargetWhollyOrNotAtAll) {
  TempDir dir;
  const std::string target = dir / "MAIN.EXE";
  m2test::WriteFile(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  auto write = [&](const std::string& path, const std::string& text) {
    OutputFile out;
    EXPECT_TRUE(out.Open(path));
    EXPECT_FALSE(out.IsDirect());
    EXPECT_TRUE(out.file().WriteAll(text.data(), text.size()));
    return out;
  };

  OutputFile out = write(target, "new");
  EXPECT_EQ(m2test::ReadFile(target), "old");  // not yet
  EXPECT_EQ(m2test::ListDir(dir.path()).size(), 2u);
  EXPECT_TRUE(out.Commit());
  EXPECT_EQ(m2test::ReadFile(target), "new");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(m2test::ListDir(dir.path()), std::vector<std::string>{"MAIN.EXE"});

  write(target, "dropped").Abandon();
  { OutputFile dropped = write(target, "dropped too"); }  // never committed
  EXPECT_EQ(m2test::ReadFile(target), "new");
  EXPECT_EQ(m2test::ListDir(dir.path()), std::vector<std::string>{"MAIN.EXE"});

  // The termination procedures (a break) take the new file away; it can no
  // longer take the target's place.
  OutputFile broken = write(target, "broken");
  RunTermProcs();
  EXPECT_EQ(m2test::ListDir(dir.path()), std::vector<std::string>{"MAIN.EXE"});
  EXPECT_FALSE(broken.Commit());
  EXPECT_EQ(m2test::ReadFile(target), "new");

  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    const mode_t before = ::umask(mask);
    const std::string fresh = dir / ("NEW" + std::to_string(mask));
    EXPECT_TRUE(write(fresh, "x").Commit());
    ::umask(before);
    EXPECT_EQ(ModeOf(fresh), 0666u & ~mask);
  }

  std::filesystem::create_symlink("MAIN.EXE", dir / "LINK.EXE");
  EXPECT_TRUE(write(dir / "LINK.EXE", "through the link").Commit());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "LINK.EXE"));
  EXPECT_EQ(m2test::ReadFile(target), "through the link");

  // A device is written directly and never replaced.
  OutputFile device;
  ASSERT_TRUE(device.Open("/dev/null"));
  EXPECT_TRUE(device.IsDirect());
  EXPECT_TRUE(device.Commit());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_FALSE(OutputFile().Open(dir / "no/such/dir/X"));
}

// Output held back goes out up to a mark, or is taken back from one; what
// is let out keeps the order it was written in, on the console or in a file.
TEST(TextOutputTest, HeldOutputGoesOutUpToAMarkOrIsTakenBack) {
  TempDir dir;
  std::FILE* console = std::tmpfile();
  auto shown = [&] {
    std::fflush(console);
    std::rewind(console);
    char buf[200] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, console);
    std::fseek(console, 0, SEEK_END);
    return std::string(buf, n);
  };
  {
    TextOutput out(console);
    out.WriteString("before|");
    out.Hold();
    out.WriteString("one|");
    const std::uint64_t afterOne = out.Mark();
    out.WriteString("two|");
    const std::uint64_t afterTwo = out.Mark();
    out.WriteString("three|");
    EXPECT_EQ(shown(), "before|");
    out.Release(afterOne);
    EXPECT_EQ(shown(), "before|one|");
    out.Release(afterOne);  // nothing more
    out.TakeBack(afterTwo);
    out.WriteString("four|");
    EXPECT_EQ(shown(), "before|one|");
    out.EndHold();
    EXPECT_EQ(shown(), "before|one|two|four|");
    out.WriteString("after|");
    out.Hold();
    out.WriteString("kept|");
    out.Flush();  // lets out what waits
    EXPECT_EQ(shown(), "before|one|two|four|after|kept|");
    out.Hold();
    out.WriteString("filed");
    ASSERT_TRUE(out.RedirectOutput(dir / "OUT.TXT"));  // what waits stays on the console
    out.Hold();
    out.WriteString("in file");
    EXPECT_TRUE(out.RestoreOutput());
    out.Hold();
    out.WriteString("|at the end");
  }
  EXPECT_EQ(shown(), "before|one|two|four|after|kept|filed|at the end");
  EXPECT_EQ(m2test::ReadFile(dir / "OUT.TXT"), "in file");
  std::fclose(console);
}

std::string order;
void Record(void* ctx) noexcept { order += *static_cast<const char*>(ctx); }

TEST(Termination, ProceduresRunNewestFirstOnceAndAtMostTwenty) {
  static const char a = 'a', b = 'b';
  order.clear();
  ASSERT_TRUE(InstallTermProc(Record, const_cast<char*>(&a)));
  ASSERT_TRUE(InstallTermProc(Record, const_cast<char*>(&b)));
  RunTermProcs();
  RunTermProcs();
  EXPECT_EQ(order, "ba");
  for (int i = 0; i < kMaxTermProcs; ++i) EXPECT_TRUE(InstallTermProc(Record, const_cast<char*>(&a)));
  EXPECT_FALSE(InstallTermProc(Record, const_cast<char*>(&a)));
  order.clear();
  RunTermProcs();
  EXPECT_EQ(order, std::string(kMaxTermProcs, 'a'));
}

TEST(Program, HaltReportAndExitCodes) {
  EXPECT_EQ(HaltReport({RunTimeError::Halted, 0x0012, 0x00AB}), "--- HALTED\nPC Adrs = 0012:00AB\n");
  EXPECT_EQ(HaltReport({RunTimeError::FellThruEnd, 0, 1}), "--- function fell thru the end\nPC Adrs = 0000:0001\n");
  std::FILE* console = std::tmpfile();
  {
    TextOutput out(console);
    EXPECT_EQ(RunProgram(out, [] { return 0; }), 0);
    EXPECT_EQ(RunProgram(out, []() -> int { throw ProgramExit{1}; }), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunProgram(out, []() -> int { Halt(); }), kHaltExitCode);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.substr(0, 22), "--- HALTED\nPC Adrs = 0");
  }
  std::fclose(console);
}

}  // namespace
}  // namespace m2
