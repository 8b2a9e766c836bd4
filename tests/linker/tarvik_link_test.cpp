// Links that succeed: the console transcript, the layout, the fixups, the
// executable's header and the debug file, checked byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "linker/exe_header.h"
#include "tests/linker/tarvik_fixture.h"

namespace m2test {
namespace {

// The load image of an executable: what follows its header.
Bytes Image(const Bytes& exe) { return Bytes(exe.begin() + WordAt(exe, 8) * 16, exe.end()); }

std::vector<std::pair<unsigned, unsigned>> Relocations(const Bytes& exe) {
  std::vector<std::pair<unsigned, unsigned>> r;
  for (unsigned i = 0; i < WordAt(exe, 6); ++i) r.emplace_back(WordAt(exe, 0x1C + 4 * i), WordAt(exe, 0x1E + 4 * i));
  return r;
}

TEST(TarvikLink, TranscriptAndLayoutOfTwoModules) {
  // Code sizes 40H and 25H, data sizes 12H and 0.
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Proc(0, "Main", 0x3E).Data(0x12, {{0, {1, 2, 3}}}).End());
  t.Put("System.M2O", M2oBuilder().Header(0, "System").Proc(0, "System", 0x23).End());
  ProcessResult r = t.Link({"Main"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, kTarvikBanner +
                       "Loading Main ... from ... Main.M2O\n"
                       "Loading System ... from ... System.M2O\n"
                       "\n"
                       "Doing fixups\n"
                       "\n"
                       "Writing output to file: Main.EXE\n"
                       "Segment  Size  Kind  Name\n"
                       "   0000  0040   C    Main\n"
                       "   0004  0030   C    System\n"
                       "   0007  0020   D    Main\n"
                       "   0009  0000   D    System\n"
                       "\n"
                       "Memory left: 8BCA0H\n");
  Bytes exe = ReadBytes(t.dir / "Main.EXE");
  Bytes image = Image(exe);
  ASSERT_EQ(image.size(), 9u * 16);  // CorePara 9
  EXPECT_EQ(WordAt(exe, 0x0E), 9u);  // SS
  // Data-segment words (large model: each module's own), fillers, data and its zero padding.
  EXPECT_EQ(WordAt(image, 0), 7u);
  EXPECT_EQ(WordAt(image, 0x40), 9u);
  EXPECT_EQ(Bytes(image.begin() + 0x65, image.begin() + 0x70), Bytes(11, 0x90));
  EXPECT_EQ(Bytes(image.begin() + 0x70, image.begin() + 0x90), Concat({{1, 2, 3}, Bytes(0x1D, 0)}));
  // A module without fixups still has its data-segment word relocated.
  using P = std::pair<unsigned, unsigned>;
  EXPECT_EQ(Relocations(exe), (std::vector<P>{{0, 0}, {0, 4}}));
}

TEST(TarvikLink, FillerOf13BytesAfter123H) {
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Proc(0, "Main", 0x121).End());
  t.Put("System.M2O", SystemModule());
  ASSERT_EQ(t.Link({"Main"}).exitCode, 0);
  Bytes image = Image(ReadBytes(t.dir / "Main.EXE"));
  EXPECT_EQ(Bytes(image.begin() + 0x123, image.begin() + 0x130), Bytes(13, 0x90));
  EXPECT_EQ(image[0x130 + 2], 0xCB);  // System's code follows at paragraph 13H
}

TEST(TarvikLink, HeaderWorkedNumbers) {
  tarvik::ExeHeader h = tarvik::ComputeExeHeader(0x0EC7, 0x2DA, 8192, 0xFFFF);
  EXPECT_EQ(h.headerSize, 0xC00u);
  EXPECT_EQ(h.headerParagraphs, 0xC0u);
  EXPECT_EQ(h.lastPageBytes, 0x70u);
  EXPECT_EQ(h.pages, 0x7Du);
  EXPECT_EQ(h.minExtra, 0x200u);
  EXPECT_EQ(h.maxExtra, 0xFFFFu);
  EXPECT_EQ(h.ss, 0xEC7u);
  EXPECT_EQ(h.sp, 0x2000u);
  h = tarvik::ComputeExeHeader(32, 2, 8192, 0xFFFF);
  EXPECT_EQ(h.lastPageBytes, 0u);  // the last page is full
  EXPECT_EQ(h.pages, 1u + 1u);
  h = tarvik::ComputeExeHeader(32, 2, 1000, 100);
  EXPECT_EQ(h.minExtra, 63u);
  EXPECT_EQ(h.maxExtra, 163u);
  h = tarvik::ComputeExeHeader(32, 2, 65535, 65000);
  EXPECT_EQ(h.minExtra, 4096u);
  EXPECT_EQ(h.maxExtra, 0xFFFFu);  // clamped, not wrapped
}

TEST(TarvikLink, OptionsReachTheHeader) {
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Proc(0, "Main", Bytes{0xCB}).End());
  t.Put("System.M2O", SystemModule());
  struct Case {
    std::vector<std::string> args;
    unsigned sp, minExtra, maxExtra;
  } cases[] = {
      {{"Main"}, 8192, 512, 0xFFFF},
      {{"Main/s", "1000/h", "100"}, 1000, 63, 163},                         // split as on DOS
      {{"Main", "/H", "100", "/S", "1000", "/s", "2000"}, 2000, 125, 225},  // a later value wins
      {{"Main", "/s", "12x"}, 8192, 512, 0xFFFF},                           // a malformed number changes nothing
      {{"Main", "/s", "70000"}, 8192, 512, 0xFFFF},
  };
  for (const Case& c : cases) {
    ProcessResult r = t.Link(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    Bytes exe = ReadBytes(t.dir / "Main.EXE");
    EXPECT_EQ(WordAt(exe, 0x10), c.sp);
    EXPECT_EQ(WordAt(exe, 0x0A), c.minExtra);
    EXPECT_EQ(WordAt(exe, 0x0C), c.maxExtra);
  }
}

TEST(TarvikLink, FarAndNearCallWorkedExamples) {
  // Main fills paragraphs 0 to 0FH; System (A) at 10H makes a far call to
  // procedure 3 of B at 25H, whose offset is 0140H.
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Proc(0, "Main", 0xFE).End());
  M2oBuilder a;
  a.Header(0, "System")
      .Import(1, "B")
      .Proc(0, "System", Concat({Bytes(0x10, 0x90), FarCall(3, 1), Bytes(0x139, 0x90)}));
  ASSERT_EQ(a.codeSize(), 0x150);
  a.Fix(4, 0x13).End();
  t.Put("System.M2O", a);
  // B: a near call whose word is at 50H, to its own procedure 7 at 30H.
  M2oBuilder b;
  b.Header(0, "B").Proc(0, "B", 0x2E).Proc(7, "P7", 0x1F);
  b.Proc(1, "P1", Concat({Bytes{0xE8, 0x07, 0x00}, Bytes(0xEE, 0x90)}));
  ASSERT_EQ(b.codeSize(), 0x140);
  b.Proc(3, "P3", Bytes{0xCB}).Fix(7, 0x50).End();
  t.Put("B.M2O", b);
  ProcessResult r = t.Link({"Main"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("   0010  0150   C    System\n   0025  0150   C    B\n"), std::string::npos) << r.out;
  Bytes exe = ReadBytes(t.dir / "Main.EXE");
  Bytes image = Image(exe);
  const std::size_t call = 0x100 + 0x13;
  EXPECT_EQ(Bytes(image.begin() + call, image.begin() + call + 4), (Bytes{0x40, 0x01, 0x25, 0x00}));
  using P = std::pair<unsigned, unsigned>;
  // Per module: the data-segment word first, then the code fixes.
  EXPECT_EQ(Relocations(exe), (std::vector<P>{{0, 0}, {0, 0x10}, {0x15, 0x10}, {0, 0x25}}));
  // 30H - (50H + 2)
  EXPECT_EQ(WordAt(image, 0x250 + 0x50), 0xFFDEu);
}

TEST(TarvikLink, DataFixesProcPointersAndDataRelocs) {
  TarvikRun t;
  M2oBuilder main;
  main.Header(9, "Main").Import(1, "Lib");
  // mov ax,[0000] with data relocs naming Main itself and Lib.
  main.Proc(0, "Main", Bytes{0xA1, 0x04, 0x00, 0xA1, 0x06, 0x00, 0xCB}).DataReloc(3, 0).DataReloc(6, 1);
  // Data: Lib's data paragraph, a far pointer to Lib's procedure 2, a near pointer to it.
  main.Data(8, {{0, {1, 0, 2, 0, 1, 0, 0x02, 0x01}}}).Fix(3, 0).Fix(6, 2).Fix(12, 6).End();
  t.Put("Main.M2O", main);
  t.Put("System.M2O", SystemModule(9));
  t.Put("Lib.M2O", M2oBuilder().Header(9, "Lib").Proc(0, "Lib", 0x0E).Proc(2, "Two", Bytes{0xCB}).Data(0x30, {}).End());
  ProcessResult r = t.Link({"Main"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Code: Main 0-0, System 1, Lib 2-3; data: Main 4, System 5, Lib 5.
  Bytes exe = ReadBytes(t.dir / "Main.EXE");
  Bytes image = Image(exe);
  EXPECT_EQ(WordAt(image, 0), 4u);  // medium model: the data group's paragraph
  EXPECT_EQ(WordAt(image, 0x20), 4u);
  EXPECT_EQ(WordAt(image, 3), 4u);          // naming the first module: unchanged
  EXPECT_EQ(WordAt(image, 6), 6u + 0x10u);  // Lib's data is 1 paragraph above Main's
  const std::size_t data = 4 * 16;
  EXPECT_EQ(WordAt(image, data + 0), 5u);     // data fix
  EXPECT_EQ(WordAt(image, data + 2), 0x10u);  // proc pointer: offset of Two
  EXPECT_EQ(WordAt(image, data + 4), 2u);     //   and Lib's code paragraph
  EXPECT_EQ(WordAt(image, data + 6), 0x30u);  // near pointer: 2 * 16 + 10H
  using P = std::pair<unsigned, unsigned>;
  EXPECT_EQ(Relocations(exe), (std::vector<P>{{0, 0}, {0, 4}, {4, 4}, {0, 1}, {0, 2}}));
}

TEST(TarvikLink, SmallModelEntryAndNearCallsAcrossModules) {
  TarvikRun t;
  M2oBuilder main;
  main.Header(11, "Main").Import(1, "Lib").Proc(1, "P", 0x10);
  main.Proc(0, "Main", Bytes{0xE8, 0x02, 0x01, 0xCB}).Fix(7, 0x13).End();  // near call to Lib's procedure 2
  t.Put("Main.M2O", main);
  t.Put("System.M2O", SystemModule(11));
  t.Put("Lib.M2O", M2oBuilder().Header(11, "Lib").Proc(0, "Lib", 4).Proc(2, "Two", Bytes{0xC3}).End());
  ASSERT_EQ(t.Link({"Main"}).exitCode, 0);
  Bytes exe = ReadBytes(t.dir / "Main.EXE");
  EXPECT_EQ(WordAt(exe, 0x14), 0x12u);  // IP: the body's offset
  EXPECT_EQ(WordAt(exe, 0x16), 0u);     // CS 0 in the small model
  // Lib at paragraph 3 (Main 20H bytes, System 10H): 36H - (13H + 2)
  EXPECT_EQ(WordAt(Image(exe), 0x13), 0x36u - 0x15u);
  Bytes dbg = ReadBytes(t.dir / "Main.DBG");
  EXPECT_EQ(Bytes(dbg.begin(), dbg.begin() + 5), (Bytes{0x86, 0x12, 0x00, 0x00, 0x00}));
}

TEST(TarvikLink, DebugFileExample) {
  // Large model, MAIN at paragraph 0 with 30H bytes of code and a first procedure P at 2.
  TarvikRun t;
  t.Put("MAIN.M2O", M2oBuilder()
                        .Header(0, "MAIN")
                        .Proc(1, "P", 0x10)
                        .Proc(0, "MAIN", 0x1E)
                        .Lines(1, {{3, 2}, {4, 8}})
                        .Lines(0, {{9, 0x12}})
                        .End());
  t.Put("System.M2O", SystemModule());
  ASSERT_EQ(t.Link({"MAIN"}).exitCode, 0);
  Bytes dbg = ReadBytes(t.dir / "MAIN.DBG");
  Bytes start{0x81, 0x12, 0x00, 0x00, 0x00, 0x82, 'M', 'A', 'I', 'N', 0, 0, 0, 0x30, 0, 0x84, 'P', 0, 0x02, 0x00};
  ASSERT_GE(dbg.size(), start.size());
  EXPECT_EQ(Bytes(dbg.begin(), dbg.begin() + static_cast<long>(start.size())), start);
  // Without /L: no line-number record anywhere. The whole file:
  Bytes whole = Concat({start,
                        {0x84, 'M', 'A', 'I', 'N', 0, 0x12, 0},
                        {0x82, 'S', 'y', 's', 't', 'e', 'm', 0, 3, 0, 0x10, 0},
                        {0x84, 'S', 'y', 's', 't', 'e', 'm', 0, 2, 0},
                        {0x83, 'M', 'A', 'I', 'N', 0, 4, 0, 0, 0},
                        {0x83, 'S', 'y', 's', 't', 'e', 'm', 0, 4, 0, 0, 0}});
  EXPECT_EQ(dbg, whole);
  // With /L each procedure's record is followed by its lines.
  ASSERT_EQ(t.Link({"MAIN", "/l"}).exitCode, 0);
  dbg = ReadBytes(t.dir / "MAIN.DBG");
  Bytes withLines = Concat(
      {start, {0x85, 3, 0, 2, 0, 4, 0, 8, 0, 0, 0}, {0x84, 'M', 'A', 'I', 'N', 0, 0x12, 0, 0x85, 9, 0, 0x12, 0, 0, 0}});
  EXPECT_EQ(Bytes(dbg.begin(), dbg.begin() + static_cast<long>(withLines.size())), withLines);
  // /O switches /L off (and removes P, which nothing calls).
  ASSERT_EQ(t.Link({"MAIN", "/o"}).exitCode, 0);
  Bytes optimized = ReadBytes(t.dir / "MAIN.DBG");
  ASSERT_EQ(t.Link({"MAIN", "/l", "/o"}).exitCode, 0);
  EXPECT_EQ(ReadBytes(t.dir / "MAIN.DBG"), optimized);
  EXPECT_EQ(std::count(optimized.begin(), optimized.end(), 0x85), 0);
}

// Procedure records of every name length around the limit and many code
// sizes, with line numbers of many lengths between them, in a file several
// times the size of the loader's buffer: the records fall across its edges
// at every distance, and each must come out the same (its code in the
// executable, its name cut to 80 characters in the debug file) wherever it
// falls.
TEST(TarvikLink, ProcedureRecordsReadTheSameWhereverTheyFall) {
  TarvikRun t;
  M2oBuilder main;
  main.Header(0, "Main");
  Bytes allCode;
  std::string records;  // the debug file's procedure records, in order
  std::uint16_t offset = 2;
  for (int i = 0; i < 700; ++i) {
    const std::size_t nameLength = static_cast<std::size_t>(i * 37 % 91);  // every length 0 .. 90
    const std::string name(nameLength, static_cast<char>('A' + i % 26));
    Bytes code(static_cast<std::size_t>(i * 13 % 53), 0);
    for (std::size_t j = 0; j < code.size(); ++j) code[j] = static_cast<std::uint8_t>(i * 31 + j * 7);
    main.Proc(static_cast<std::uint8_t>(i % 250 + 1), name, code);
    // Line numbers, skipped without "/L": up to 20 pairs, none a zero word.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> lines;
    for (int k = 0; k < i % 21; ++k)
      lines.emplace_back(static_cast<std::uint16_t>(i + k + 1), static_cast<std::uint16_t>(k + 1));
    if (!lines.empty()) main.Lines(static_cast<std::uint8_t>(i % 250 + 1), lines);
    allCode.insert(allCode.end(), code.begin(), code.end());
    if (!name.empty()) {
      records += '\x84' + name.substr(0, 80) + '\0';
      records += static_cast<char>(offset & 0xFF);
      records += static_cast<char>(offset >> 8);
    }
    offset = static_cast<std::uint16_t>(offset + code.size());
  }
  main.Proc(0, "Main", Bytes{0xCB}).End();
  allCode.push_back(0xCB);
  t.Put("Main.M2O", main);
  t.Put("System.M2O", SystemModule());
  ASSERT_GT(ReadBytes(t.dir / "Main.M2O").size(), 4 * 8192u);
  for (const char* options : {"", "/swap"}) {
    ProcessResult r =
        t.Link(options[0] != 0 ? std::vector<std::string>{"Main", options} : std::vector<std::string>{"Main"});
    ASSERT_EQ(r.exitCode, 0) << options << r.out;
    const Bytes exe = ReadBytes(t.dir / "Main.EXE"), dbg = ReadBytes(t.dir / "Main.DBG");
    EXPECT_NE(std::search(exe.begin(), exe.end(), allCode.begin(), allCode.end()), exe.end()) << options;
    EXPECT_NE(std::string(dbg.begin(), dbg.end()).find(records), std::string::npos) << options;
  }
}

TEST(TarvikLink, DebugFileNamesAndEmptyProcedures) {
  TarvikRun t;
  std::string longName(85, 'Q');  // cut to 81 when read, to 80 in the debug file
  M2oBuilder main;
  main.Header(0, "Main").Import(1, "M2PROCS").Import(2, "Quiet").Proc(0, longName, Bytes{0xCB});
  main.Proc(5, "Empty", Bytes{}).Lines(5, {{1, 3}}).End();
  t.Put("Main.M2O", main);
  t.Put("System.M2O", SystemModule());
  t.Put("Quiet.M2O", M2oBuilder().Header(0, "Quiet").End());  // no procedures at all
  t.Put("M2PROCS.BIN", Bytes{1, 0, 6, 0, 7, 0, 0xCB, 0xCB});
  ProcessResult r = t.Link({"Main", "/l"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  Bytes dbg = ReadBytes(t.dir / "Main.DBG");
  std::string text(dbg.begin(), dbg.end());
  EXPECT_NE(text.find("\x84" + std::string(80, 'Q') + std::string(1, '\0')), std::string::npos);
  EXPECT_EQ(text.find(std::string(81, 'Q')), std::string::npos);
  // The empty procedure has a record but no line record; the binary module
  // and the module without procedures have module records only.
  static const char kEmpty[] =
      "\x84"
      "Empty\0\x03\0\x82"
      "System";
  EXPECT_NE(text.find(std::string(kEmpty, sizeof kEmpty - 1)), std::string::npos);
  EXPECT_EQ(text.find('\x85'), std::string::npos);
  static const char kModules[] =
      "\x82"
      "M2PROCS\0\x02\0\x10\0\x82"
      "Quiet\0\x03\0\x10\0\x83";
  EXPECT_NE(text.find(std::string(kModules, sizeof kModules - 1)), std::string::npos);
  // The binary image is placed at offset 2 of its segment.
  Bytes image = Image(ReadBytes(t.dir / "Main.EXE"));
  EXPECT_EQ(Bytes(image.begin() + 0x22, image.begin() + 0x28), (Bytes{6, 0, 7, 0, 0xCB, 0xCB}));
}

// A binary image's entry table may give any offset, 0FFFFH too: such an
// entry is a procedure like any other, and a number without an entry still
// is none.
TEST(TarvikLink, BinaryEntriesAtAnyOffsetAreProcedures) {
  TarvikRun t;
  t.Put("System.M2O", SystemModule());
  // The body at 8, entry 1 at 0FFFFH, entry 2 at 0AH.
  t.Put("M2PROCS.BIN", Bytes{2, 0, 8, 0, 0xFF, 0xFF, 0x0A, 0, 0xCB, 0xCB});
  auto mainCalling = [](std::uint16_t proc) {
    M2oBuilder main;
    main.Header(0, "Main").Import(1, "M2PROCS").Proc(0, "Main", Concat({FarCall(1, 1), FarCall(proc, 1), Bytes{0xCB}}));
    return main.Fix(4, 3).Fix(4, 8).End();
  };
  t.Put("Main.M2O", mainCalling(2));
  for (std::vector<std::string> options :
       {std::vector<std::string>{"Main"}, {"Main", "/o"}, {"Main", "/swap"}, {"Main", "/o", "/swap"}}) {
    ProcessResult r = t.Link(options);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    Bytes image = Image(ReadBytes(t.dir / "Main.EXE"));
    EXPECT_EQ(Bytes(image.begin() + 2, image.begin() + 5), (Bytes{0x9A, 0xFF, 0xFF})) << options.size();
    EXPECT_EQ(Bytes(image.begin() + 7, image.begin() + 10), (Bytes{0x9A, 0x0A, 0x00})) << options.size();
  }
  t.Put("Main.M2O", mainCalling(3));
  for (std::vector<std::string> options : {std::vector<std::string>{"Main"}, {"Main", "/swap"}}) {
    ProcessResult r = t.Link(options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("\n--- ProcP: cannot find proc\n"), std::string::npos) << r.out;
  }
}

TEST(TarvikLink, SearchAlongM2libAndDosNames) {
  TarvikRun t;
  std::filesystem::create_directories(t.dir / "lib1");
  std::filesystem::create_directories(t.dir / "lib2");
  t.Put("prog.M2O", M2oBuilder().Header(0, "Prog").Import(1, "InOut").Proc(0, "Prog", Bytes{0xCB}).End());
  t.Put("lib2/SYSTEM.M2O", SystemModule());
  t.Put("lib1/INOUT.M2O", M2oBuilder().Header(0, "InOut").End());
  // What stands in the current folder under a module file's name but is no
  // ordinary file (a directory; a pipe, which must not be waited on) is
  // passed over.
  std::filesystem::create_directories(t.dir / "InOut.M2O");
  ASSERT_EQ(::mkfifo((t.dir / "System.M2O").c_str(), 0644), 0);
  ProcessResult r = t.Link({"prog"}, {{"M2LIB", "lib1;" + t.dir.path() + "/lib2"}});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\n")), kTarvikBanner.substr(0, kTarvikBanner.size() - 1) +
                                                     "\n"
                                                     "Loading prog ... from ... prog.M2O\n"
                                                     "Loading System ... from ... " +
                                                     t.dir.path() +
                                                     "/lib2\\System.M2O\n"
                                                     "Loading InOut ... from ... lib1\\InOut.M2O");
  // The header's name is the module's name; the typed name names the files.
  EXPECT_NE(r.out.find("   C    Prog\n"), std::string::npos);
  EXPECT_NE(r.out.find("Writing output to file: prog.EXE\n"), std::string::npos);
  EXPECT_TRUE(FileExists(t.dir / "prog.EXE"));
  EXPECT_TRUE(FileExists(t.dir / "prog.DBG"));
  // Without M2LIB only the current folder counts.
  r = t.Link({"prog"});
  EXPECT_NE(r.out.find("--- cannot find System\n"), std::string::npos) << r.out;
}

TEST(TarvikLink, NamesDifferingInCaseAreTwoModulesButOneDosFile) {
  TarvikRun t;
  t.Put("Main.M2O",
        M2oBuilder().Header(0, "Main").Import(1, "lib").Import(2, "Lib").Proc(0, "Main", Bytes{0xCB}).End());
  t.Put("System.M2O", SystemModule());
  t.Put("lib.M2O", M2oBuilder().Header(0, "lib").End());
  ProcessResult r = t.Link({"Main"});
  // DOS finds lib.M2O for both names, and the second module's header does not match.
  EXPECT_EQ(r.out, kTarvikBanner +
                       "Loading Main ... from ... Main.M2O\nLoading System ... from ... System.M2O\n"
                       "Loading lib ... from ... lib.M2O\nLoading Lib ... from ... Lib.M2O\n"
                       "\n--- wrong module name in module header\n at file position 0005\n");
}

TEST(TarvikLink, MemoryLeftShrinksAsTheProgramGrowsAndCountsTheSwapBuffer) {
  auto memoryLeft = [](const ProcessResult& r) {
    std::size_t at = r.out.find("Memory left: ");
    EXPECT_NE(at, std::string::npos) << r.out;
    return std::stoul(r.out.substr(at + 13, 5), nullptr, 16);
  };
  TarvikRun t;
  t.Put("System.M2O", SystemModule());
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Proc(0, "Main", 0x100).End());
  unsigned long small = memoryLeft(t.Link({"Main"}));
  EXPECT_EQ(memoryLeft(t.Link({"Main"})), small);  // repeatable
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Proc(0, "Main", 0x8000).End());
  unsigned long large = memoryLeft(t.Link({"Main"}));
  EXPECT_EQ(small - large, 0x7F00u);  // the larger code block, in bytes
  // With /SWAP the code is not held, but the 65532-byte swap buffer is.
  unsigned long swapped = memoryLeft(t.Link({"Main", "/swap"}));
  // (Main's 8000H bytes, 1 paragraph of System's code and 2 of fillers.)
  EXPECT_EQ(large + 0x8030 - 0x10000, swapped);
}

}  // namespace
}  // namespace m2test
