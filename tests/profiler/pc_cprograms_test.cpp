// Programs in C, built by bcc as DOS .COM programs, run in the embedded PC
// and in DOSBox with the same arguments, files and input: the same output,
// exit code and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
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
  std::string name;                                        // cprograms/<name>.c or <name>/*.c, built as <NAME>.COM
  std::string arguments;                                   // blank-separated
  std::vector<std::pair<std::string, std::string>> files;  // put beside the program
  std::string input;                                       // standard input (DOSBox: redirected from a file)
  std::string options{};                                   // bcc's, blank-separated (-ansi, -D...)
  std::string posix{};                                     // dosposix/ files linked in: what bcc's DOS library lacks
  std::string label{};                                     // the case's name where one program has several cases
  std::string output{};                                    // where known apart from DOSBox: what the program must write
  std::string unoptimised{};                               // files of <name>/ that bcc's optimiser (-O) miscompiles
};

std::string Label(const CCase& c) { return c.label.empty() ? c.name : c.label; }

void PrintTo(const CCase& c, std::ostream* os) { *os << Label(c); }

std::vector<std::string> Split(const std::string& text);

void Bcc(const std::vector<std::string>& arguments, const std::string& dir, const std::string& what) {
  ProcessSpec spec;
  spec.argv = {"/usr/bin/bcc", "-Md"};
  spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
  spec.cwd = dir;
  ProcessResult r = RunProcess(spec);
  EXPECT_EQ(r.exitCode, 0) << "bcc failed on " << what << ":\n" << r.err << r.out;
}

// A program is cprograms/<name>.c, or every .c file in cprograms/<name>/
// (which is then on the include path), with the dosposix/ files it takes.
std::string BuildC(const CCase& c, const std::string& dir) {
  std::string upper = c.name.substr(0, 8);  // a DOS name
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string sources = SourcePath("tests/profiler/cprograms");
  const std::string folder = sources + "/" + c.name;
  std::vector<std::string> options = Split(c.options);
  if (!c.posix.empty()) options.push_back("-I" + sources + "/dosposix/include");
  std::vector<std::string> parts;
  for (const std::string& part : Split(c.posix)) parts.push_back(sources + "/dosposix/" + part + ".c");
  if (!std::filesystem::is_directory(folder)) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-o", dir + "/" + upper + ".COM", folder + ".c"});
    arguments.insert(arguments.end(), parts.begin(), parts.end());
    Bcc(arguments, dir, c.name);
    return upper + ".COM";
  }
  // File by file, as some must be built without the optimiser; the objects
  // stay out of the program's folder.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".c") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  files.insert(files.end(), parts.begin(), parts.end());
  const std::vector<std::string> unoptimised = Split(c.unoptimised);
  TempDir objects;
  std::vector<std::string> link = {"-o", dir + "/" + upper + ".COM"};
  for (const std::string& file : files) {
    const std::string base = std::filesystem::path(file).stem().string();
    const bool plain = std::find(unoptimised.begin(), unoptimised.end(), base + ".c") != unoptimised.end();
    std::vector<std::string> arguments = {"-c", "-I" + folder};
    for (const std::string& option : options)
      if (!(plain && option == "-O")) arguments.push_back(option);
    arguments.insert(arguments.end(), {"-o", objects / (base + ".o"), file});
    Bcc(arguments, objects.path(), base + ".c");
    link.push_back(objects / (base + ".o"));
  }
  Bcc(link, dir, c.name);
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

// A GNU bc program (its lines end in LF: bc takes CR for a stray character)
// and what bc 1.07.1 on Linux prints for it.
const std::string kBcProgram =
    "/* GNU bc: long numbers, functions, arrays, loops and bases */\n"
    "2^200\n"
    "scale=40\n"
    "1/7\n"
    "sqrt(2)\n"
    "scale=0\n"
    "define f(n) { if (n < 2) return (n); return (f(n-1) + f(n-2)); }\n"
    "f(15)\n"
    "define fact(n) { auto r; r = 1; while (n > 1) r *= n--; return (r); }\n"
    "fact(100)\n"
    "for (i = 0; i < 10; i++) a[i] = i * i\n"
    "a[9] + a[3]\n"
    "x = 27; s = 0; while (x != 1) { if (x % 2) { x = 3 * x + 1 } else { x = x / 2 }\n"
    "  s = s + 1 }\n"
    "s\n"
    "obase = 16\n"
    "fact(25)\n"
    "obase = 10\n"
    "ibase = 16\n"
    "FF + 1\n"
    "ibase = A\n"
    "\"done\n"
    "\"\n"
    "quit\n";
const std::string kBcOutput =
    "1606938044258990275541962092341162602522202993782792835301376\r\n"
    ".1428571428571428571428571428571428571428\r\n"
    "1.4142135623730950488016887242096980785696\r\n"
    "610\r\n"
    "93326215443944152681699238856266700490715968264381621468592963895217\\\r\n"
    "59999322991560894146397615651828625369792082722375825118521091686400\\\r\n"
    "0000000000000000000000\r\n"
    "90\r\n"
    "111\r\n"
    "CD4A0619FB0907BC00000\r\n"
    "256\r\n"
    "done\r\n";

// GNU bc as bcc builds it: optimised, or it is more than a .COM program can
// be, but for flex's scanner, which the optimiser miscompiles; bcc knows no
// const; flex's buffer at 2 KB of the 64 KB of data, not 16.
const char* const kBcOptions = "-O -ansi -Dconst= -DYY_BUF_SIZE=2048";
const char* const kBcPosix = "signal getenv random snprintf getopt_long";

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
        CCase{"dhry", "", {}, "", "-ansi -DNOTIME", "clock"},
        // GNU bc, the program from standard input and from a file named.
        CCase{"bc", "-q", {}, kBcProgram, kBcOptions, kBcPosix, "bc", kBcOutput, "scan.c"},
        CCase{"bc", "-q T.BC", {{"T.BC", kBcProgram}}, "", kBcOptions, kBcPosix, "bcfile", kBcOutput, "scan.c"}),
    [](const ::testing::TestParamInfo<CCase>& p) { return Label(p.param); });

}  // namespace
}  // namespace m2test
