// Programs in C, built by bcc as DOS .COM programs, run in the embedded PC
// and in DOSBox with the same arguments, files and input: the same output,
// exit code and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "tests/profiler/pc_programs.h"
#include "tests/support/dos.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace m2test {
namespace {

struct CCase {
  std::string name;                                        // cprograms/<name>.c, built as <NAME>.COM
  std::string arguments;                                   // blank-separated
  std::vector<std::pair<std::string, std::string>> files;  // put beside the program
  std::string input;                                       // standard input (DOSBox: redirected from a file)
  bool ansi = false;                                       // ANSI C (bcc -ansi) rather than K&R
};

void PrintTo(const CCase& c, std::ostream* os) { *os << c.name; }

std::string BuildC(const std::string& name, const std::string& dir, bool ansi) {
  std::string upper = name;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ProcessSpec spec;
  spec.argv = {"/usr/bin/bcc", "-Md", "-o", dir + "/" + upper + ".COM"};
  if (ansi) spec.argv.push_back("-ansi");
  spec.argv.push_back(SourcePath("tests/profiler/cprograms/" + name + ".c"));
  spec.cwd = dir;
  ProcessResult r = RunProcess(spec);
  EXPECT_EQ(r.exitCode, 0) << "bcc failed on " << name << ":\n" << r.err << r.out;
  return upper + ".COM";
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string Capitals(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class CProgramsAgainstDosbox : public ::testing::TestWithParam<CCase> {};

TEST_P(CProgramsAgainstDosbox, SameOutputExitCodeAndFiles) {
  const CCase& c = GetParam();
  TempDir pcDir, dosDir;
  std::string exe = BuildC(c.name, pcDir.path(), c.ansi);
  BuildC(c.name, dosDir.path(), c.ansi);
  for (const auto& [file, text] : c.files) {
    WriteFile(pcDir / file, text);
    WriteFile(dosDir / file, text);
  }
  std::vector<std::string> args = {exe};
  for (const std::string& a : Split(c.arguments)) args.push_back(a);
  std::string commandLine = exe + (c.arguments.empty() ? "" : " " + c.arguments);
  if (!c.input.empty()) {
    WriteFile(dosDir / "IN.TXT", c.input);
    WriteFile(pcDir / "IN.TXT", c.input);
    commandLine += " < IN.TXT";
  }
  ProcessResult pc = RunInPc(pcDir.path(), args, c.input);
  DosRun dos = RunInDosbox(dosDir.path(), commandLine);
  ASSERT_NE(dos.errorlevel, -1) << "DOSBox did not finish";
  EXPECT_EQ(pc.exitCode, dos.errorlevel) << pc.err;
  EXPECT_EQ(pc.out, dos.output);
  EXPECT_EQ(pc.err, "");
  EXPECT_FALSE(pc.out.empty());
  // The same files with the same contents. DOS shows every name in capitals;
  // the PC creates a file under the name as the program gives it (this
  // library gives its arguments in small letters).
  std::vector<std::string> pcFiles = ListDir(pcDir.path()), dosFiles = ListDir(dosDir.path());
  ASSERT_EQ(pcFiles.size(), dosFiles.size());
  auto byCapitals = [](std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Capitals(a) < Capitals(b); });
  };
  byCapitals(pcFiles);
  byCapitals(dosFiles);
  for (std::size_t i = 0; i < pcFiles.size(); ++i) {
    EXPECT_EQ(Capitals(pcFiles[i]), dosFiles[i]);
    EXPECT_EQ(ReadFile(pcDir / pcFiles[i]), ReadFile(dosDir / dosFiles[i])) << dosFiles[i];
  }
}

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CProgramsAgainstDosbox,
    ::testing::Values(
        CCase{"queens", "9", {}, ""},
        CCase{"wc",
              "A.TXT B.TXT NOSUCH.TXT",
              {{"A.TXT", "hello world\r\nsecond line here\r\n\r\nlast"},
               {"B.TXT", Repeated("aaaaaaaaaabbbbbbbbbbbbbbbbbbbbcdefgh\r\n", 40)}},
              ""},
        CCase{"rle", "B.TXT B.RLE", {{"B.TXT", Repeated("aaaaaaaaaabbbbbbbbbbbbbbbbbbbbcdefgh\r\n", 40)}}, ""},
        CCase{"calc", "", {}, "a = 6*7\r\nb = a - 2\r\n(a+b)*2 % 13\r\n7/0\r\n1 +\r\nquit\r\n"},
        // tcc's example: find a number from others with + - * / (16-bit ints).
        CCase{"ex2", "952 25 50 75 100 3 6", {}, "", true}),
    [](const ::testing::TestParamInfo<CCase>& p) { return p.param.name; });

}  // namespace
}  // namespace m2test
