// Every way a link stops: the usage text, each message with its file
// position line, and what is left on the disk afterwards.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/linker/tarvik_fixture.h"

namespace m2test {
namespace {

const std::string kUsage =
    " usage: Tarvik mainModule [/s stack] [/h heap] [/o] [/l] [/swap [path]]\n"
    "     where: stack     = number of bytes to allocate for the stack\n"
    "            heap      = number of paragraphs to allocate for the heap\n"
    "            /o        = optimize (delete unreferenced procedures)\n"
    "            /l        = process line number information\n"
    "            /k        = ignore the module keys\n"
    "            /swap     = use a swap file (for very large programs)\n"
    "            path      = path to where the swap file should be created\n"
    "            NOTE: if /o is used, /l is ignored\n";

TEST(TarvikUsage, BadCommandLinesPrintTheNineLines) {
  const std::vector<std::vector<std::string>> cases = {
      {},                  // no main module
      {"prog", "/S8192"},  // a number glued to /S is not an option
      {"prog", "/s"},      // /S as the last argument
      {"prog", "/h"},
      {"prog", "/SWAPX"},
      {"prog", "/sw"},
      {"/o", "prog"},  // the first argument is always the module: prog is no option
      {"prog", "/o", "extra"},
  };
  for (const auto& args : cases) {
    TarvikRun t;
    ProcessResult r = t.Link(args);
    EXPECT_EQ(r.exitCode, 1) << args.size();
    EXPECT_EQ(r.out, kTarvikBanner + kUsage);
    EXPECT_TRUE(ListDir(t.dir.path()).empty()) << "a usage stop writes no file";
  }
}

struct FatalCase {
  const char* what;
  std::vector<std::pair<std::string, Bytes>> files;
  std::vector<std::string> args;
  std::string loading;  // the console lines before the stop
  std::string stop;     // the lines of the stop itself
};

M2oBuilder Main(std::uint8_t model = 0) {
  M2oBuilder b;
  b.Header(model, "Main");
  return b;
}

Bytes Sys() { return SystemModule().bytes(); }

std::string Loading(std::initializer_list<const char*> names) {
  std::string s;
  for (const char* n : names) s += std::string("Loading ") + n + " ... from ... " + n + ".M2O\n";
  return s;
}

std::string FatalText(const std::string& context, const std::string& message, unsigned pos) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", pos);
  return context + "\n--- " + message + "\n at file position " + buf + "\n";
}

// A file that ends right after a whole record reads as if the end record
// followed: each kind of record last links as the same file with its end.
TEST(TarvikFatal, AFileThatEndsAfterARecordEndsThere) {
  const std::vector<std::pair<const char*, M2oBuilder>> lastRecords = {
      {"a procedure", Main().Proc(0, "Main", Bytes{0xCB})},
      {"a fix", Main().Proc(0, "Main", Bytes{0x9A, 0, 0, 0, 0, 0xCB}).Fix(4, 3)},  // a far call of itself
      {"a data reloc", Main().Proc(0, "Main", Bytes{0xA1, 0, 0, 0xCB}).DataReloc(3, 0)},
      {"line numbers", Main().Proc(0, "Main", Bytes{0xCB}).Lines(0, {{1, 2}})},
  };
  for (const auto& [what, module] : lastRecords) {
    TarvikRun t;
    t.Put("System.M2O", SystemModule());
    M2oBuilder ended = module;
    t.Put("Main.M2O", ended.End());
    ProcessResult withEnd = t.Link({"Main"});
    ASSERT_EQ(withEnd.exitCode, 0) << what << withEnd.out;
    const Bytes exe = ReadBytes(t.dir / "Main.EXE");
    t.Put("Main.M2O", module);
    ProcessResult without = t.Link({"Main"});
    EXPECT_EQ(without.exitCode, withEnd.exitCode) << what;
    EXPECT_EQ(without.out, withEnd.out) << what;
    EXPECT_EQ(ReadBytes(t.dir / "Main.EXE"), exe) << what;
  }
}

TEST(TarvikFatal, EveryObjectReaderMessageWithItsPosition) {
  Bytes truncatedKey = M2oBuilder().Byte(0).Name("Main").Word(1).bytes();
  Bytes truncatedName = M2oBuilder().Byte(0).Byte('M').Byte('a').bytes();
  Bytes truncatedCode =
      M2oBuilder().Header(0, "Main").Byte(2).Byte(0).Name("P").Word(2).Word(10).Raw({1, 2, 3}).bytes();
  Bytes truncatedData = M2oBuilder().Header(0, "Main").Byte(5).Word(8).Word(8).Word(0).Word(4).Raw({1, 2}).bytes();
  Bytes truncatedWord = M2oBuilder().Header(0, "Main").Byte(4).Byte(0x12).bytes();
  const std::vector<FatalCase> cases = {
      {"first byte not a model code",
       {{"Main.M2O", Bytes{5, 'M', 0}}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "bad module header", 1)},
      {"empty file", {{"Main.M2O", Bytes{}}}, {"Main"}, Loading({"Main"}), FatalText("", "bad module header", 0)},
      {"models differ",
       {{"Main.M2O", Main(9).Proc(0, "Main", 2).End().bytes()}, {"System.M2O", Sys()}},
       {"Main"},
       Loading({"Main", "System"}),
       FatalText("", "wrong memory model", 1)},
      {"module name differs from its import",
       {{"Main.M2O", Main().Proc(0, "Main", 2).End().bytes()},
        {"System.M2O", M2oBuilder().Header(0, "Sys").End().bytes()}},
       {"Main"},
       Loading({"Main", "System"}),
       FatalText("", "wrong module name in module header", 5)},  // checked before the key
      {"procedure not at the end of the previous",
       {{"Main.M2O", Main().Byte(2).Byte(0).Name("Main").Word(0).Word(1).Byte(0xC3).End().bytes()}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "bad proc offset", 10 + 9)},
      {"kind 0 after the header",
       {{"Main.M2O", Main().Byte(0).bytes()}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "bad symbol in file", 11)},
      {"kind 9 after the header",
       {{"Main.M2O", Main().Byte(9).bytes()}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "bad symbol in file", 11)},
      {"kind 11 after the header",
       {{"Main.M2O", Main().Byte(11).bytes()}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "bad symbol in file", 11)},
      {"kind 14",
       {{"Main.M2O", Main().Byte(14).bytes()}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "bad symbol in file", 11)},
      {"file ends in the key",
       {{"Main.M2O", truncatedKey}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "trying to read past e-o-f", static_cast<unsigned>(truncatedKey.size()))},
      {"file ends in the name",
       {{"Main.M2O", truncatedName}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "trying to read past e-o-f", static_cast<unsigned>(truncatedName.size()))},
      {"file ends in procedure code",
       {{"Main.M2O", truncatedCode}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "trying to read past e-o-f", static_cast<unsigned>(truncatedCode.size()))},
      {"file ends in data bytes",
       {{"Main.M2O", truncatedData}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "trying to read past e-o-f", static_cast<unsigned>(truncatedData.size()))},
      {"file ends in a word",
       {{"Main.M2O", truncatedWord}},
       {"Main"},
       Loading({"Main"}),
       FatalText("", "trying to read past e-o-f", static_cast<unsigned>(truncatedWord.size()))},
      {"line numbers of a procedure not read yet (/L)",
       {{"Main.M2O", Main().Proc(0, "Main", 2).Lines(7, {{1, 2}}).End().bytes()}},
       {"Main", "/l"},
       Loading({"Main"}),
       FatalText("Main     7", "ProcP: cannot find proc", 10 + 13 + 2)},
  };
  for (const FatalCase& c : cases) {
    TarvikRun t;
    for (const auto& [name, bytes] : c.files) t.Put(name, bytes);
    ProcessResult r = t.Link(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(r.out, kTarvikBanner + c.loading + c.stop) << c.what;
    EXPECT_FALSE(FileExists(t.dir / "Main.EXE")) << c.what;
  }
}

TEST(TarvikFatal, LineRecordsAreSkippedWithoutL) {
  TarvikRun t;
  t.Put("Main.M2O", Main().Proc(0, "Main", Bytes{0xCB}).Lines(7, {{1, 2}, {2, 3}, {3, 4}}).End());
  t.Put("System.M2O", SystemModule());
  EXPECT_EQ(t.Link({"Main"}).exitCode, 0);
  EXPECT_EQ(t.Link({"Main", "/o", "/l"}).exitCode, 0);  // /O switches /L off
}

TEST(TarvikFatal, ImportsAndKeys) {
  auto mainImporting = [](std::uint32_t libKey) {
    M2oBuilder b;
    b.Header(0, "Main").Import(1, "Lib", libKey).Import(2, "Other").Proc(0, "Main", Bytes{0xCB}).End();
    return b;
  };
  auto lib = [](std::uint32_t key) {
    M2oBuilder b;
    b.Header(0, "Lib", key).Proc(0, "Lib", Bytes{0xCB}).End();
    return b;
  };
  M2oBuilder other;
  other.Header(0, "Other").Import(1, "Lib", 6).Proc(0, "Other", Bytes{0xCB}).End();
  const std::string allLoaded = Loading({"Main", "System", "Lib", "Other"});
  {
    // Two importers disagree: the second import stops, naming the module.
    TarvikRun t;
    t.Put("Main.M2O", mainImporting(5));
    t.Put("System.M2O", SystemModule());
    t.Put("Lib.M2O", lib(5));
    t.Put("Other.M2O", other);
    ProcessResult r = t.Link({"Main"});
    EXPECT_EQ(r.exitCode, 1);
    unsigned pos = static_cast<unsigned>(M2oBuilder().Header(0, "Other").Import(1, "Lib", 6).bytes().size());
    EXPECT_EQ(r.out, kTarvikBanner + allLoaded + FatalText("Lib", "incompatible module", pos));
    // With /K no key is compared.
    EXPECT_EQ(t.Link({"Main", "/k"}).exitCode, 0);
  }
  {
    // The module's own header disagrees with its importer.
    TarvikRun t;
    t.Put("Main.M2O", mainImporting(5));
    t.Put("System.M2O", SystemModule());
    t.Put("Lib.M2O", lib(7));
    t.Put("Other.M2O", M2oBuilder().Header(0, "Other").Import(1, "Lib", 0).Proc(0, "Other", Bytes{0xCB}).End());
    ProcessResult r = t.Link({"Main"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kTarvikBanner + Loading({"Main", "System", "Lib"}) + FatalText("", "incompatible module", 9));
    EXPECT_EQ(t.Link({"Main", "/K"}).exitCode, 0);
  }
  {
    // A key of 0 is never compared; a header key of 0 against a stored key is.
    TarvikRun t;
    t.Put("Main.M2O", mainImporting(0));
    t.Put("System.M2O", SystemModule());
    t.Put("Lib.M2O", lib(9));
    t.Put("Other.M2O", M2oBuilder().Header(0, "Other").Import(1, "Lib", 0).Proc(0, "Other", Bytes{0xCB}).End());
    EXPECT_EQ(t.Link({"Main"}).exitCode, 0);
    t.Put("Lib.M2O", lib(0));
    t.Put("Other.M2O", other);  // imports Lib with key 6 before... Lib is loaded first, so its 0 is stored
    EXPECT_EQ(t.Link({"Main"}).exitCode, 0);
    t.Put("Main.M2O", mainImporting(5));
    ProcessResult r = t.Link({"Main"});
    EXPECT_EQ(r.out, kTarvikBanner + Loading({"Main", "System", "Lib"}) + FatalText("", "incompatible module", 9));
  }
}

TEST(TarvikFatal, CannotFindAndCannotOpenStopWithoutPosition) {
  TarvikRun t;
  t.Put("Main.M2O", Main().Import(1, "Missing").Proc(0, "Main", Bytes{0xCB}).End());
  t.Put("System.M2O", SystemModule());
  ProcessResult r = t.Link({"Main", "/swap"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kTarvikBanner + Loading({"Main", "System"}) + "Loading Missing\n--- cannot find Missing\n");
  // This stop leaves the swap file on the disk.
  EXPECT_TRUE(FileExists(t.dir / "TARVIK.SWP"));

  t.Put("Missing.M2O", M2oBuilder().Header(0, "Missing").End());
  r = t.Link({"Main"}, FaultEnv({{"M2FAULT_OPEN", "Missing.M2O"}}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kTarvikBanner + Loading({"Main", "System"}) + "Loading Missing\n--- cannot open Missing.M2O\n");

  // A main module typed with its extension is looked up with a second one.
  r = t.Link({"main.m2o"});
  EXPECT_EQ(r.out, kTarvikBanner + "Loading main.m2o\n--- cannot find main.m2o\n");
}

TEST(TarvikFatal, RunTimeSupportImages) {
  TarvikRun t;
  t.Put("Main.M2O", Main().Import(1, "M2REALS").Proc(0, "Main", Bytes{0xCB}).End());
  t.Put("System.M2O", SystemModule());
  t.Put("M2REALS.M2O", M2oBuilder().Header(0, "M2REALS").End());  // an object file does not count
  ProcessResult r = t.Link({"Main"});
  EXPECT_EQ(r.out, kTarvikBanner + Loading({"Main", "System"}) + "Loading M2REALS" +
                       FatalText("", "cannot find file", 27));  // the position in System.M2O, read last
  t.Put("M2REALS.BIN", Bytes{1, 0, 4, 0, 5, 0, 0xCB, 0xCB});
  r = t.Link({"Main"}, FaultEnv({{"M2FAULT_OPEN", "M2REALS.BIN"}}));
  EXPECT_EQ(r.out, kTarvikBanner + Loading({"Main", "System"}) + "Loading M2REALS ... from ... M2REALS.BIN\n" +
                       FatalText("", "cannot open file", 27));
  // An entry table that reaches past the image is refused.
  t.Put("M2REALS.BIN", Bytes{3, 0, 8, 0, 9, 0});
  r = t.Link({"Main"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\n--- entry table longer than the .BIN image\n"), std::string::npos) << r.out;
  EXPECT_EQ(t.Link({"Main"}).exitCode, 1);
  t.Put("M2REALS.BIN", Bytes{1, 0, 6, 0, 7, 0, 0xCB, 0xCB});
  EXPECT_EQ(t.Link({"Main"}).exitCode, 0);
}

TEST(TarvikFatal, FixupLookups) {
  struct Case {
    const char* what;
    M2oBuilder main;
    std::string stop;
  };
  M2oBuilder lib;
  lib.Header(0, "Lib").Proc(0, "Lib", Bytes{0xCB}).End();
  // The near fix rewrites the module word of the far call to 0103H.
  M2oBuilder overlapping;
  overlapping.Header(0, "Main").Import(1, "Lib").Proc(0, "Main", FarCall(0, 1)).Fix(4, 3).Fix(7, 5).End();
  M2oBuilder noSuchProc;
  noSuchProc.Header(0, "Main").Import(1, "Lib").Proc(0, "Main", FarCall(9, 1)).Fix(4, 3).End();
  M2oBuilder noSuchImport;
  noSuchImport.Header(0, "Main").Proc(0, "Main", 2).Data(2, {{0, {7, 0}}}).Fix(3, 0).End();
  M2oBuilder fixOutside;
  fixOutside.Header(0, "Main").Proc(0, "Main", 4).Fix(4, 40).End();
  M2oBuilder dataOutside;
  dataOutside.Header(0, "Main").Proc(0, "Main", 4).Data(2, {}).Fix(3, 1).End();
  M2oBuilder noBody;
  noBody.Header(0, "Main").Proc(0, "Main", Bytes{0xCB}).End();
  const std::vector<Case> cases = {
      // Fixups are applied after loading: the position is the end of Lib.M2O, read last.
      {"module word rewritten", overlapping, FatalText("   259", "ModP: cannot find module", 21)},
      {"procedure missing", noSuchProc, FatalText("Lib     9", "ProcP: cannot find proc", 21)},
      // Import numbers are adjusted right after the module's end record.
      {"import number unknown", noSuchImport, FatalText("     7", "bad curnum in ActualMod", 38)},
      {"code fix past the code", fixOutside, FatalText("", "bad PeekCode offset", 29)},
      {"data fix past the data", dataOutside, FatalText("", "bad PeekData offset", 34)},
  };
  for (const Case& c : cases) {
    TarvikRun t;
    t.Put("Main.M2O", c.main);
    t.Put("System.M2O", SystemModule());
    t.Put("Lib.M2O", lib);
    ProcessResult r = t.Link({"Main"});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    std::size_t at = r.out.find("\n--- ");
    ASSERT_NE(at, std::string::npos) << c.what << r.out;
    std::size_t lineStart = r.out.rfind('\n', at - 1) + 1;
    EXPECT_EQ(r.out.substr(lineStart), c.stop) << c.what;
  }
}

// With "/O" a reference that pruning leaves must name a procedure that
// exists: the newest such reference (from the last module loaded and, within
// a module, from the fix that comes first in its file, as the fix lists run
// newest first) stops the link, and one from a procedure that pruning removes
// stops nothing.
TEST(TarvikFatal, OptimizeStopsAtTheNewestReferenceToAMissingProcedure) {
  M2oBuilder lib;
  lib.Header(0, "Lib").Proc(0, "Lib", Bytes{0xCB}).Proc(1, "P1", Bytes{0xCB}).End();
  // The body calls Lib's procedures 7 and 8, which do not exist (or 1 twice,
  // which does); procedure 1, which nothing calls, calls Lib's 9.
  auto mainCalling = [](std::uint16_t first, std::uint16_t second) {
    M2oBuilder b;
    b.Header(0, "Main").Import(1, "Lib").Import(2, "Lib2");
    b.Proc(0, "Main", Concat({FarCall(first, 1), FarCall(second, 1), Bytes{0xCB}})).Fix(4, 3).Fix(4, 8);
    b.Proc(1, "Dead", Concat({FarCall(9, 1), Bytes{0xCB}})).Fix(4, 14).End();
    return b;
  };
  auto lib2Calling = [](std::uint16_t proc) {
    M2oBuilder b;
    b.Header(0, "Lib2").Import(1, "Lib").Proc(0, "Lib2", Concat({FarCall(proc, 1), Bytes{0xCB}})).Fix(4, 3).End();
    return b;
  };
  struct Case {
    const char* what;
    M2oBuilder main, lib2;
    const char* stop;  // the context of the stop, or nullptr for none
  };
  const std::vector<Case> cases = {
      {"a later module's reference is newer", mainCalling(7, 8), lib2Calling(5), "Lib     5"},
      {"within a module the first fix in the file makes the newest reference", mainCalling(7, 8), lib2Calling(1),
       "Lib     7"},
      {"a pruned reference stops nothing", mainCalling(1, 1), lib2Calling(1), nullptr},
  };
  for (const Case& c : cases) {
    TarvikRun t;
    t.Put("Main.M2O", c.main);
    t.Put("System.M2O", SystemModule());
    t.Put("Lib.M2O", lib);
    t.Put("Lib2.M2O", c.lib2);
    for (const char* swap : {"", "/swap"}) {
      std::vector<std::string> args = {"Main", "/o"};
      if (*swap) args.push_back(swap);
      ProcessResult r = t.Link(args);
      if (c.stop == nullptr) {
        EXPECT_EQ(r.exitCode, 0) << c.what << swap << r.out;
        // Without "/O" the call from the unreferenced procedure is fixed up too.
        ProcessResult plain = t.Link({"Main"});
        EXPECT_NE(plain.out.find("\n--- ProcP: cannot find proc\n"), std::string::npos) << c.what << plain.out;
        continue;
      }
      EXPECT_EQ(r.exitCode, 1) << c.what << swap;
      std::size_t at = r.out.find("\n--- ");
      ASSERT_NE(at, std::string::npos) << c.what << swap << r.out;
      std::size_t lineStart = r.out.rfind('\n', at - 1) + 1;
      // The lookups follow the loading: the position is the end of Lib2.M2O, read last.
      EXPECT_EQ(r.out.substr(lineStart),
                FatalText(c.stop, "ProcP: cannot find proc", static_cast<unsigned>(c.lib2.bytes().size())))
          << c.what << swap;
    }
  }
}

}  // namespace
}  // namespace m2test
