// Each test program runs in the embedded PC and in DOSBox, and must print the
// same text and end with the same exit code.
#include <gtest/gtest.h>

#include <regex>

#include "tests/profiler/pc_programs.h"
#include "tests/support/dos.h"
#include "tests/support/files.h"

namespace m2test {
namespace {

struct Case {
  std::vector<std::string> programs;  // the first one is run, the others are beside it
  std::string arguments;
  std::vector<std::pair<std::string, std::string>> env;
  bool clockDependent = false;  // compare the form of digits, not the digits
  std::string input;            // typed: the PC's standard input, DOSBox's redirected from a file
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.programs[0]; }

// Digits stand for the clock's figures; the rest must be equal.
std::string Form(const std::string& text) { return std::regex_replace(text, std::regex("[0-9]+"), "#"); }

class PcAgainstDosbox : public ::testing::TestWithParam<Case> {};

TEST_P(PcAgainstDosbox, SameTextAndExitCode) {
  const Case& c = GetParam();
  TempDir pcDir, dosDir;
  std::string exe;
  for (const auto& p : c.programs) {
    std::string built = BuildProgram(p, pcDir.path());
    BuildProgram(p, dosDir.path());
    if (exe.empty()) exe = built;
  }
  std::vector<std::string> args = {exe};
  if (!c.arguments.empty()) args.push_back(c.arguments);
  std::string commandLine = exe + (c.arguments.empty() ? "" : " " + c.arguments);
  if (!c.input.empty()) {
    WriteFile(pcDir / "IN.TXT", c.input);
    WriteFile(dosDir / "IN.TXT", c.input);
    commandLine += " < IN.TXT";
  }
  ProcessResult pc = RunInPc(pcDir.path(), args, c.input, c.env);
  DosRun dos = RunInDosbox(dosDir.path(), commandLine);
  ASSERT_NE(dos.errorlevel, -1) << "DOSBox did not finish";
  EXPECT_EQ(pc.exitCode, dos.errorlevel) << pc.err;
  if (c.clockDependent) EXPECT_EQ(Form(pc.out), Form(dos.output));
  else EXPECT_EQ(pc.out, dos.output);
  EXPECT_EQ(pc.err, "");
  // The files a program leaves behind are the same too.
  std::vector<std::string> pcFiles = ListDir(pcDir.path()), dosFiles = ListDir(dosDir.path());
  EXPECT_EQ(pcFiles, dosFiles);
}

INSTANTIATE_TEST_SUITE_P(Programs, PcAgainstDosbox,
                         ::testing::Values(Case{{"console"}, "", {}, false, ""}, Case{{"files"}, "", {}, false, ""},
                                           Case{{"memory"}, "", {}, false, ""},
                                           // DOSBox's shell sets COMSPEC; the PC passes the host's environment on.
                                           Case{{"psp"}, "alpha  beta/x", {{"COMSPEC", "Z:\\COMMAND.COM"}}, false, ""},
                                           Case{{"clock"}, "", {}, true, ""}, Case{{"ticks"}, "", {}, false, ""},
                                           Case{{"hook21"}, "", {}, false, ""},
                                           Case{{"parent", "child"}, "", {}, false, ""},
                                           // The parent's registers after EXEC; programs kept resident.
                                           Case{{"execregs", "child", "tsr", "tsr27"}, "", {}, false, ""},
                                           // What run-times ask at start: country, 6CH, IOCTL.
                                           Case{{"dos5"}, "", {}, false, ""}, Case{{"selfmod"}, "", {}, false, ""},
                                           Case{{"runblock"}, "", {}, false, ""}, Case{{"codepage"}, "", {}, false, ""},
                                           Case{{"services"}, "", {}, false, ""},
                                           // Lines end in CR alone: DOS skips a LF in redirected
                                           // input, where the PC's keyboard takes it as Return.
                                           Case{{"lines"}, "", {}, false, "Modula-2\r\rok\r"}),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.programs[0]; });

TEST(PcAgainstDosboxScreen, VideoServicesLeaveTheSameScreen) {
  // INT 10H on the text screen, then the screen's memory read back and
  // summed row by row. The characters the program writes through the BIOS
  // come first: DOSBox has them on its screen only, while the PC, with no
  // terminal to show its screen on, also passes them to standard output.
  TempDir pcDir, dosDir;
  std::string exe = BuildProgram("video", pcDir.path());
  BuildProgram("video", dosDir.path());
  ProcessResult pc = RunInPc(pcDir.path(), {exe});
  DosRun dos = RunInDosbox(dosDir.path(), exe);
  ASSERT_NE(dos.errorlevel, -1) << "DOSBox did not finish";
  EXPECT_EQ(pc.exitCode, dos.errorlevel) << pc.err;
  EXPECT_EQ(pc.out, "XXXYYTe abcwinHistr" + dos.output);
  EXPECT_EQ(pc.err, "");
}

}  // namespace
}  // namespace m2test
