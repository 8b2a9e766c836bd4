// Programs in C, built by bcc as DOS .COM programs, run in the embedded PC
// and in DOSBox with the same arguments, files and input: the same output,
// exit code and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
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
  std::string options{};                                   // bcc's, blank-separated (-ansi, -D...)
  std::string posix{};                                     // dosposix/ files linked in: what bcc's DOS library lacks
  std::string label{};                                     // the case's name where one program has several cases
  std::string output{};                                    // where known apart from DOSBox: what the program must write
};

std::string Label(const CCase& c) { return c.label.empty() ? c.name : c.label; }

void PrintTo(const CCase& c, std::ostream* os) { *os << Label(c); }

std::vector<std::string> Split(const std::string& text);

std::string BuildC(const CCase& c, const std::string& dir) {
  std::string upper = c.name.substr(0, 8);  // a DOS name
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string sources = SourcePath("tests/profiler/cprograms");
  ProcessSpec spec;
  spec.argv = {"/usr/bin/bcc", "-Md", "-o", dir + "/" + upper + ".COM"};
  for (const std::string& option : Split(c.options)) spec.argv.push_back(option);
  if (!c.posix.empty()) spec.argv.push_back("-I" + sources + "/dosposix/include");
  spec.argv.push_back(sources + "/" + c.name + ".c");
  for (const std::string& part : Split(c.posix)) spec.argv.push_back(sources + "/dosposix/" + part + ".c");
  spec.cwd = dir;
  ProcessResult r = RunProcess(spec);
  EXPECT_EQ(r.exitCode, 0) << "bcc failed on " << c.name << ":\n" << r.err << r.out;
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
  std::string exe = BuildC(c, pcDir.path());
  BuildC(c, dosDir.path());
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
  if (!c.output.empty()) {
    EXPECT_EQ(pc.out, c.output);
  }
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

// Lines of words drawn from a small vocabulary by a fixed pseudo-random
// sequence: text that repeats enough to compress, and varies enough to fill
// a compressor's table of strings.
std::string Prose(int lines) {
  static const char* const words[] = {"the", "quick", "brown",   "fox",  "jumps", "over", "lazy", "dog",
                                      "and", "a",     "program", "runs", "in",    "DOS",  "file", "of"};
  std::uint32_t seed = 12345;
  std::string text;
  for (int line = 0; line < lines; ++line) {
    for (int w = 0; w < 9; ++w) {
      seed = seed * 1103515245u + 12345u;
      text += words[(seed >> 16) % 16];
      text += w == 8 ? "\r\n" : " ";
    }
  }
  return text;
}

// Two lines of text and what Debian's ncompress (4.2.4.6, `compress -b12 -c`)
// makes of them: what the DOS build must write, and read back.
const std::string kCompressed(
    "\x1f\x9d\x8c\x63\xde\xb4\x81\x23\xa7\xcc\x9c\x39\x20\x0a\x86\x21\x83\x30\x8c\x1b\x32\x20\xee"
    "\xc8\x49\x43\xc7\x20\x08\x22\x4f\xa6\x80\x30\x93\x86\x8d\xc5\x34\x6e\x40\x88\x01\x19\x46\x4e"
    "\x9e\x1d\x20\xe8\xa0\x49\x83\x90\x0d\xc8\x32\x09\xcb\xc0\x29\x13\x86\xce\x1c\x16\x29\x57\xb6"
    "\x7c\x19\x73\x66\xcd\x9b\x39\x59\x82\x70\xe9\x06\x66\x41\x9f\x36\x5d\x34\x50\x40\x05\x0d\xcc"
    "\x38\x75\xd2\x8c\x59\x23\x52\xce\x9b\x3b\x21\xcd\xbc\xc1\x03\x42\x4d\x9d\x81\x08\xdf\xd8\x29"
    "\x23\x27\x27\x4c\x36\x61\xf4\xe4\x01\x41\xe6\xcd\x19\x17\x20\x9a\x3e\x8d\x3a\xb5\xea\xd5\xac"
    "\x5b\xbb\x7e\x85\x13\x76\x6c\x59\x95\x67\xd3\xae\x6d\xfb\x76\x29",
    154);
const std::string kUncompressed =
    "compress reads and writes DOS files in binary; this line repeats, this line repeats, this line repeats.\r\n"
    "The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog.\r\n";

// ncompress built with its own switches for a 64 KB data segment: codes of at
// most 12 bits, and buffers whose bit counts fit a 16-bit int.
const char* const kCompressOptions = "-ansi -DAMIGA -DBITS=12 -DIBUFSIZ=1024 -DOBUFSIZ=1024";
const char* const kCompressPosix = "stat perror signal";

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
        CCase{"ex2", "952 25 50 75 100 3 6", {}, "", "-ansi"},
        // ncompress: a text through its LZW coder to standard output, once with
        // 12-bit codes and once with -b9, whose table of 512 codes the text
        // fills early on.
        CCase{"compress42", "-c T.TXT", {{"T.TXT", Prose(400)}}, "", kCompressOptions, kCompressPosix, "compress"},
        CCase{"compress42", "-c -b9 T.TXT", {{"T.TXT", Prose(150)}}, "", kCompressOptions, kCompressPosix, "compress9"},
        // From standard input, byte for byte what ncompress on Linux makes ...
        CCase{"compress42", "-c", {}, kUncompressed, kCompressOptions, kCompressPosix, "compressstdin", kCompressed},
        // ... and back.
        CCase{"compress42", "-d", {}, kCompressed, kCompressOptions, kCompressPosix, "uncompress", kUncompressed},
        // Dhrystone 2.1 as sdcc carries it (32766 runs), its timing left out.
        CCase{"dhry", "", {}, "", "-ansi -DNOTIME", "clock"}),
    [](const ::testing::TestParamInfo<CCase>& p) { return Label(p.param); });

}  // namespace
}  // namespace m2test
