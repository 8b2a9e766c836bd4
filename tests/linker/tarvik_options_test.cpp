// "/O" and "/SWAP": what they remove and keep, the swap file's life, and the
// limits the formats set, each refused with its own message.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/linker/tarvik_fixture.h"

namespace m2test {
namespace {

Bytes NearCallTo(std::uint8_t module, std::uint8_t proc) { return {0xE8, proc, module}; }

// The procedure names of a module group in a debug file, in file order.
std::vector<std::string> ProcNames(const Bytes& dbg) {
  std::vector<std::string> names;
  for (std::size_t i = 5; i < dbg.size();) {
    std::uint8_t key = dbg[i++];
    auto name = [&] {
      std::string n;
      while (dbg.at(i) != 0) n += static_cast<char>(dbg[i++]);
      ++i;
      return n;
    };
    if (key == 0x82 || key == 0x83) {
      name();
      i += 4;
    } else if (key == 0x84) {
      names.push_back(name());
      i += 2;
    } else if (key == 0x85) {
      while (dbg.at(i) | dbg.at(i + 1)) i += 4;
      i += 2;
    } else break;
  }
  return names;
}

TEST(TarvikOptimize, KeepsWhatTheBodiesReachAndRemovesTheRest) {
  // The body calls 3, 3 calls 4; 6 calls 5 and nobody calls 6; 7 and 8
  // call each other; 251 is never removed, and what it calls is kept too.
  TarvikRun t;
  M2oBuilder m;
  m.Header(0, "Main");
  m.Proc(3, "Three", Concat({NearCallTo(0, 4), {0xC3}}));      // at 2
  m.Proc(4, "Four", Bytes{0xC3});                              // at 6
  m.Proc(5, "Five", Bytes{0xC3});                              // at 7
  m.Proc(6, "Six", Concat({NearCallTo(0, 5), {0xC3}}));        // at 8
  m.Proc(7, "Seven", Concat({NearCallTo(0, 8), {0xC3}}));      // at 0CH
  m.Proc(8, "Eight", Concat({NearCallTo(0, 7), {0xC3}}));      // at 10H
  m.Proc(9, "Nine", Bytes{0xC3});                              // at 14H
  m.Proc(251, "Special", Concat({NearCallTo(0, 9), {0xC3}}));  // at 15H
  m.Proc(0, "Main", Concat({NearCallTo(0, 3), {0xCB}}));       // at 19H
  m.Fix(7, 3).Fix(7, 9).Fix(7, 0x0D).Fix(7, 0x11).Fix(7, 0x16).Fix(7, 0x1A).End();
  t.Put("Main.M2O", m);
  t.Put("System.M2O", SystemModule());
  ProcessResult r = t.Link({"Main", "/o"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("\n\nPurging unreferenced procedures\nDoing fixups\n"), std::string::npos) << r.out;
  Bytes dbg = ReadBytes(t.dir / "Main.DBG");
  EXPECT_EQ(ProcNames(dbg),
            (std::vector<std::string>{"Three", "Four", "Seven", "Eight", "Nine", "Special", "Main", "System"}));
  // The kept code closes up and every near call still reaches its target.
  Bytes exe = ReadBytes(t.dir / "Main.EXE");
  Bytes image(exe.begin() + WordAt(exe, 8) * 16, exe.end());
  auto target = [&](unsigned wordAt) { return (wordAt + 2 + WordAt(image, wordAt)) & 0xFFFF; };
  EXPECT_EQ(target(3), 6u);             // Three -> Four
  EXPECT_EQ(target(8), 0x0Bu);          // Seven -> Eight, now at 7 and 0BH
  EXPECT_EQ(target(0x0C), 7u);          // Eight -> Seven
  EXPECT_EQ(target(0x11), 0x0Fu);       // Special -> Nine
  EXPECT_EQ(target(0x15), 2u);          // Main -> Three
  EXPECT_EQ(WordAt(exe, 0x14), 0x14u);  // the entry point moved with the body
  // Without /O nothing is removed.
  ASSERT_EQ(t.Link({"Main"}).exitCode, 0);
  EXPECT_EQ(ProcNames(ReadBytes(t.dir / "Main.DBG")).size(), 10u);
}

// Two modules make the same call within themselves (procedure 1 calls 2):
// each is a reference of its own, and keeps its own module's procedure.
TEST(TarvikOptimize, EqualCallsInTwoModulesKeepTheirTargetsEach) {
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Import(1, "A").Import(2, "B").Proc(0, "Main", 0x30).End());
  t.Put("System.M2O", SystemModule());
  t.Put("A.M2O", M2oBuilder()
                     .Header(0, "A")
                     .Proc(1, "A1", Concat({NearCallTo(0, 2), {0xC3}}))  // at 2
                     .Proc(2, "A2", Bytes{0xC3})                         // at 6
                     .Proc(3, "A3", Concat({NearCallTo(0, 2), {0xC3}}))  // at 7, called by nobody
                     .Proc(0, "A", Concat({NearCallTo(0, 1), {0xCB}}))   // at 0BH
                     .Fix(7, 3)
                     .Fix(7, 8)
                     .Fix(7, 0x0C)
                     .End());
  t.Put("B.M2O", M2oBuilder()
                     .Header(0, "B")
                     .Proc(1, "B1", Concat({NearCallTo(0, 2), {0xC3}}))  // at 2
                     .Proc(2, "B2", Bytes{0xC3})                         // at 6
                     .Proc(0, "B", Concat({NearCallTo(0, 1), {0xCB}}))   // at 7
                     .Fix(7, 3)
                     .Fix(7, 8)
                     .End());
  for (std::vector<std::string> args : {std::vector<std::string>{"Main", "/o"}, {"Main", "/o", "/swap"}}) {
    ProcessResult r = t.Link(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ProcNames(ReadBytes(t.dir / "Main.DBG")),
              (std::vector<std::string>{"Main", "System", "A1", "A2", "A", "B1", "B2", "B"}))
        << args.size();
  }
}

TEST(TarvikOptimize, RemovingTheFirstAndLastProcedureMovesAndDropsFixups) {
  TarvikRun t;
  M2oBuilder m;
  m.Header(0, "Main").Import(1, "Lib");
  m.Proc(1, "First", Concat({FarCall(0, 1), Bytes(0x1B, 0x90)}));    // 2..21H, a far call at 2
  m.Proc(0, "Main", Concat({FarCall(0, 1), {0xA1, 0, 0}, {0xCB}}));  // at 22H: far call, data reloc at 28H
  m.Proc(2, "Last", Concat({FarCall(0, 1), {0xA1, 0, 0}, {0xCB}}));  // at 2BH
  m.Fix(4, 3).Fix(4, 0x23).DataReloc(0x28, 1).Fix(4, 0x2C).DataReloc(0x31, 1).Data(0x10, {}).End();
  t.Put("Main.M2O", m);
  t.Put("System.M2O", SystemModule());
  t.Put("Lib.M2O", M2oBuilder().Header(0, "Lib").Proc(0, "Lib", Bytes{0xCB}).Data(0x20, {}).End());
  ProcessResult r = t.Link({"Main", "/o"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  Bytes exe = ReadBytes(t.dir / "Main.EXE");
  // Relocations: the data-segment word and the body's far call, moved down by 20H.
  using P = std::pair<unsigned, unsigned>;
  std::vector<P> relocs;
  for (unsigned i = 0; i < WordAt(exe, 6); ++i)
    relocs.emplace_back(WordAt(exe, 0x1C + 4 * i), WordAt(exe, 0x1E + 4 * i));
  EXPECT_EQ(relocs, (std::vector<P>{{0, 0}, {5, 0}, {0, 1}, {0, 2}}));
  // Main's data is one paragraph below Lib's: the data reloc, moved to 8, adds 10H.
  Bytes image(exe.begin() + WordAt(exe, 8) * 16, exe.end());
  EXPECT_EQ(Bytes(image.begin() + 2, image.begin() + 11), (Bytes{0x9A, 2, 0, 2, 0, 0xA1, 0x10, 0, 0xCB}));
}

TEST(TarvikOptimize, AModuleWithNothingLeftStops) {
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Import(1, "Lib").Proc(0, "Main", Bytes{0xCB}).End());
  t.Put("System.M2O", SystemModule());
  t.Put("Lib.M2O", M2oBuilder().Header(0, "Lib").Proc(3, "Orphan", Bytes{0xCB}).End());
  ProcessResult r = t.Link({"Main", "/o"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(
      r.out.find(
          "Purging unreferenced procedures\n\n--- OptimizeRefs: no procs left in module?!\n at file position 0018\n"),
      std::string::npos)
      << r.out;
}

// With the swap file the code and the tables leave memory and come back phase
// by phase: the outputs are those of the same link without it, on a program
// with every kind of fixup, line numbers, a .BIN module, procedures that "/O"
// removes and the filler that the removal then needs.
TEST(TarvikSwap, TheSwapFileChangesNothingInTheOutputs) {
  TarvikRun t;
  M2oBuilder main;
  main.Header(0, "Main").Import(1, "Lib").Import(2, "M2PROCS");
  main.Proc(1, "Unused", Bytes(0x21, 0x90)).Proc(2, "Near", Bytes{0xC3});  // 2-22H, 23H
  // At 24H: far calls to Lib's procedure 3 and M2PROCS' entry 1, a near call
  // to procedure 2, and mov ax,[0004] with a data reloc naming Main itself.
  main.Proc(0, "Main", Concat({FarCall(3, 1), FarCall(1, 2), Bytes{0xE8, 0x02, 0x00}, Bytes{0xA1, 0x04, 0x00, 0xCB}}));
  main.Fix(4, 0x25).Fix(4, 0x2A).Fix(7, 0x2F).DataReloc(0x32, 0);
  main.Lines(0, {{10, 0x24}, {11, 0x2E}}).Lines(2, {{5, 0x23}}).Lines(1, {{3, 2}});
  // Data: Lib's data paragraph, a far and a near pointer to Lib's procedure 3.
  main.Data(8, {{0, {1, 0, 3, 0, 1, 0, 0x03, 0x01}}}).Fix(3, 0).Fix(6, 2).Fix(12, 6).End();
  t.Put("Main.M2O", main);
  t.Put("System.M2O", SystemModule());
  // Lib's image is larger than the swap file's cache: at 124H, behind a
  // procedure that "/O" removes, a procedure of 9000H bytes (kept, as its
  // number is above 250) that starts with a far call to procedure 3.
  t.Put("Lib.M2O", M2oBuilder()
                       .Header(0, "Lib")
                       .Proc(0, "Lib", 0x0E)
                       .Proc(2, "Two", Bytes(0x13, 0x90))
                       .Proc(3, "Three", Bytes{0xCB})
                       .Lines(3, {{7, 0x23}})
                       .Proc(5, "Gone", 0x100)
                       .Proc(251, "Big", Concat({FarCall(3, 0), Bytes(0x9000 - 5, 0x90)}))
                       .Fix(4, 0x125)
                       .Data(0x30, {})
                       .End());
  t.Put("M2PROCS.BIN", Bytes{1, 0, 6, 0, 7, 0, 0xCB, 0xCB});
  // The console without its last line, the memory figure, which the swap
  // buffer changes.
  auto transcript = [](const std::string& out) { return out.substr(0, out.rfind("Memory left:")); };
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"/o"}, {"/l"}, {"/o", "/l"}}) {
    std::vector<std::string> args{"Main"};
    args.insert(args.end(), options.begin(), options.end());
    ProcessResult plain = t.Link(args);
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    const Bytes exe = ReadBytes(t.dir / "Main.EXE"), dbg = ReadBytes(t.dir / "Main.DBG");
    // "/O" removed something, and Main's code then needs a filler.
    const bool optimized = !options.empty() && options[0] == "/o";
    EXPECT_EQ(std::string(dbg.begin(), dbg.end()).find("Unused") == std::string::npos, optimized);
    EXPECT_EQ(plain.out.find("   0000  0020   C    Main\n") != std::string::npos, optimized) << plain.out;
    EXPECT_EQ(std::string(dbg.begin(), dbg.end()).find("Gone") == std::string::npos, optimized);
    args.push_back("/swap");
    ProcessResult swapped = t.Link(args);
    ASSERT_EQ(swapped.exitCode, 0) << swapped.out;
    EXPECT_EQ(ReadBytes(t.dir / "Main.EXE"), exe) << args.size();
    EXPECT_EQ(ReadBytes(t.dir / "Main.DBG"), dbg) << args.size();
    EXPECT_EQ(transcript(swapped.out), transcript(plain.out));
  }
}

TEST(TarvikSwap, TheSwapFileComesAndGoes) {
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Proc(0, "Main", 0x123).End());
  t.Put("System.M2O", SystemModule());
  ASSERT_EQ(t.Link({"Main"}).exitCode, 0);
  Bytes plain = ReadBytes(t.dir / "Main.EXE");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"Main", "/swap"}, {"Main/SWAP/o"}, {"Main", "/Swap", "/o", "/l"}}) {
    ProcessResult r = t.Link(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(FileExists(t.dir / "TARVIK.SWP"));
    EXPECT_EQ(ReadBytes(t.dir / "Main.EXE"), plain);
  }
  // A folder for the swap file, typed after /SWAP; a trailing "\" doubles the separator.
  std::filesystem::create_directories(t.dir / "swapdir");
  t.Put("Broken.M2O", M2oBuilder().Header(0, "Broken").Import(1, "Missing").End());
  for (const std::string& dir : {t.dir / "swapdir", std::string("swapdir\\")}) {
    ProcessResult r = t.Link({"Broken", "/swap", dir});
    EXPECT_NE(r.out.find("--- cannot find Missing\n"), std::string::npos) << r.out;
    EXPECT_TRUE(FileExists(t.dir / "swapdir/TARVIK.SWP"));  // this stop leaves it behind
    std::filesystem::remove(t.dir / "swapdir/TARVIK.SWP");
  }
  ProcessResult r = t.Link({"Main", "/swap", "nowhere"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kTarvikBanner + "\n--- cannot create swap file\n at file position 0000\n");
}

// "tarvik Main /swap" in `t`, held by the fault injector's `stall`, gets
// `signal` as soon as the swap file exists.
ProcessResult LinkSignalledAtTheSwapFile(const TarvikRun& t, std::pair<std::string, std::string> stall, int signal) {
  ProcessSpec spec;
  spec.argv = {ToolPath("tarvik"), "Main", "/swap"};
  spec.cwd = t.dir.path();
  spec.env = FaultEnv({std::move(stall)});
  spec.signalWhenExists = t.dir / "TARVIK.SWP";
  spec.signal = signal;
  return RunProcess(spec);
}

TEST(TarvikSwap, CtrlCInTheMiddleOfALinkRemovesTheSwapFile) {
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Import(1, "Lib").Proc(0, "Main", 0x30).End());
  t.Put("System.M2O", SystemModule());
  t.Put("Lib.M2O", M2oBuilder().Header(0, "Lib").Proc(0, "Lib", 0x30).End());
  // Ctrl-C, SIGTERM and the terminal hanging up, while Lib is being opened.
  for (auto [signal, exitCode] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 130}, std::pair{SIGHUP, 129}}) {
    ProcessResult r = LinkSignalledAtTheSwapFile(t, {"M2FAULT_STALL", "Lib.M2O:20"}, signal);
    EXPECT_EQ(r.exitCode, exitCode) << signal;
    EXPECT_FALSE(FileExists(t.dir / "TARVIK.SWP")) << signal;
    EXPECT_FALSE(FileExists(t.dir / "Main.EXE")) << signal;
  }
}

// A signal the moment the swap file exists, before the link has done
// anything else, still takes the file away.
TEST(TarvikSwap, CtrlCJustAsTheSwapFileAppearsRemovesIt) {
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Proc(0, "Main", 0x30).End());
  t.Put("System.M2O", SystemModule());
  for (int signal : {SIGINT, SIGTERM}) {
    // Held right after the swap file was created.
    ProcessResult r = LinkSignalledAtTheSwapFile(t, {"M2FAULT_STALL_OPENED", "TARVIK.SWP:1"}, signal);
    EXPECT_EQ(r.exitCode, 130) << signal;
    EXPECT_FALSE(FileExists(t.dir / "TARVIK.SWP")) << signal;
    std::filesystem::remove(t.dir / "TARVIK.SWP");
  }
}

TEST(TarvikSwap, ReadAndWriteFailuresStopTheLink) {
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Proc(0, "Main", 0x30).End());  // image 40H
  t.Put("System.M2O", SystemModule());                                            // image 10H
  struct Case {
    std::vector<std::pair<std::string, std::string>> fault;
    std::string message;
    std::string position;  // Main.M2O ends at 46H, System.M2O at 1BH
    bool outputsLeft;
  } cases[] = {
      {{{"M2FAULT_WRITE", "TARVIK.SWP:0"}}, "error writing to swap", "0046", false},
      {{{"M2FAULT_WRITE", "TARVIK.SWP:80"}}, "error writing swap file", "001B", false},  // both images went in
      {{{"M2FAULT_READ", "TARVIK.SWP:0"}}, "error reading swap file", "001B", false},
      // While writing the executable: it never takes the place of an output.
      {{{"M2FAULT_READ", "TARVIK.SWP:80"}}, "error reading swap file", "001B", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(t.dir / "Main.EXE");
    std::filesystem::remove(t.dir / "Main.DBG");
    ProcessResult r = t.Link({"Main", "/swap"}, FaultEnv(c.fault));
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.out.find("\n--- " + c.message + "\n at file position " + c.position + "\n"), std::string::npos)
        << r.out;
    EXPECT_FALSE(FileExists(t.dir / "TARVIK.SWP")) << c.message;
    EXPECT_EQ(FileExists(t.dir / "Main.EXE"), c.outputsLeft) << c.message;
    EXPECT_EQ(ListDir(t.dir.path()), (std::vector<std::string>{"Main.M2O", "System.M2O"})) << c.message;
  }
}

// While loading, the images go to the swap file many at a time. A write
// that fails must still stop the link where writing that image alone would
// have: right after its module's lines, at its module's file position, with
// nothing of the modules loaded after it on the console, and before any stop
// of theirs.
TEST(TarvikSwap, AnImageThatCannotBeWrittenStopsTheLinkAtItsModule) {
  TarvikRun t;
  // Images: Main 0..3FH, System 40H..4FH, A 50H..14FH, B 150H..24FH, C 250H..34FH.
  t.Put("Main.M2O",
        M2oBuilder().Header(0, "Main").Import(1, "A").Import(2, "B").Import(3, "C").Proc(0, "Main", 0x30).End());
  t.Put("System.M2O", SystemModule());
  for (std::string name : {"A", "B", "C"}) t.Put(name + ".M2O", M2oBuilder().Header(0, name).Proc(0, name, 0xF0).End());
  const ProcessResult plain = t.Link({"Main", "/swap"});
  ASSERT_EQ(plain.exitCode, 0) << plain.out;
  // What the console shows when writing `module`'s image fails.
  auto stopAt = [&](const std::string& module) {
    const std::size_t line = plain.out.find("Loading " + module + " ");
    char position[8];
    std::snprintf(position, sizeof position, "%04X",
                  static_cast<unsigned>(std::filesystem::file_size(t.dir / (module + ".M2O"))));
    return plain.out.substr(0, plain.out.find('\n', line) + 1) + "\n--- error writing to swap\n at file position " +
           position + "\n";
  };
  struct Case {
    int budget;  // bytes the swap file takes before writes to it fail
    std::string module;
  } cases[] = {{0x60, "A"}, {0x150, "B"}, {0x2A0, "C"}};  // C: the last image, found when loading ends
  for (const Case& c : cases) {
    ProcessResult r =
        t.Link({"Main", "/swap"}, FaultEnv({{"M2FAULT_WRITE", "TARVIK.SWP:" + std::to_string(c.budget)}}));
    EXPECT_EQ(r.exitCode, 1) << c.module;
    EXPECT_EQ(r.out, stopAt(c.module));
    EXPECT_FALSE(FileExists(t.dir / "TARVIK.SWP")) << c.module;
  }
  // C cannot be found; the stop is still A's image.
  std::filesystem::remove(t.dir / "C.M2O");
  ProcessResult r = t.Link({"Main", "/swap"}, FaultEnv({{"M2FAULT_WRITE", "TARVIK.SWP:96"}}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, stopAt("A"));
  EXPECT_FALSE(FileExists(t.dir / "TARVIK.SWP"));
}

// With "/O" the pass that removes procedures packs the images it shrinks
// into the swap file; a write of them that fails stops the link before the
// fixups, and leaves no swap file.
TEST(TarvikSwap, APackedImageThatCannotBeWrittenStopsTheLink) {
  TarvikRun t;
  // Images: Main 0..3FH (Unused goes), System 40H..4FH.
  t.Put("Main.M2O", M2oBuilder()
                        .Header(0, "Main")
                        .Proc(1, "Used", Bytes(0x10, 0xC3))
                        .Proc(2, "Unused", Bytes(0x20, 0xC3))
                        .Proc(0, "Main", Concat({NearCallTo(0, 1), {0xCB}}))
                        .Fix(7, 0x33)
                        .End());
  t.Put("System.M2O", SystemModule());
  ProcessResult plain = t.Link({"Main", "/o", "/swap"});
  ASSERT_EQ(plain.exitCode, 0) << plain.out;
  EXPECT_EQ(ProcNames(ReadBytes(t.dir / "Main.DBG")), (std::vector<std::string>{"Used", "Main", "System"}));
  std::filesystem::remove(t.dir / "Main.EXE");
  ProcessResult r = t.Link({"Main", "/o", "/swap"}, FaultEnv({{"M2FAULT_WRITE", "TARVIK.SWP:80"}}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Purging unreferenced procedures\n\n--- error writing swap file\n"), std::string::npos) << r.out;
  EXPECT_FALSE(FileExists(t.dir / "TARVIK.SWP"));
  EXPECT_FALSE(FileExists(t.dir / "Main.EXE"));
}

// The phases after loading read and write the swap file many images at a
// time. A failure must still show where the image itself would fail: a bad
// spot in a later image does not stop the link before an earlier module's
// own stop, and a write that cannot be made stops the link before anything
// that follows it.
TEST(TarvikSwap, FailuresShowWhereTheImageItselfWouldFail) {
  TarvikRun t;
  // Images: Main 0..3FH, System 40H..4FH, A 50H..7FH, B 80H..BFH. A calls a
  // procedure of its own that it does not have.
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Import(1, "A").Import(2, "B").Proc(0, "Main", 0x30).End());
  t.Put("System.M2O", SystemModule());
  t.Put("A.M2O", M2oBuilder().Header(0, "A").Proc(0, "A", Concat({FarCall(7, 0), Bytes(0x29, 0x90)})).Fix(4, 3).End());
  t.Put("B.M2O", M2oBuilder().Header(0, "B").Proc(0, "B", 0x30).End());
  ProcessResult plain = t.Link({"Main", "/swap"});
  ASSERT_EQ(plain.exitCode, 1);
  const std::string procNotFound = "\n--- ProcP: cannot find proc\n";
  ASSERT_NE(plain.out.find(procNotFound), std::string::npos) << plain.out;
  const std::string position = plain.out.substr(plain.out.rfind(" at file position"));

  ProcessResult r = t.Link({"Main", "/swap"}, FaultEnv({{"M2FAULT_BADSPOT", "TARVIK.SWP:144"}}));  // in B
  EXPECT_EQ(r.out, plain.out);
  // Every image went in (0C0H bytes); the first write after loading fails.
  r = t.Link({"Main", "/swap"}, FaultEnv({{"M2FAULT_WRITE", "TARVIK.SWP:192"}}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.find(procNotFound), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n--- error writing swap file\n" + position), std::string::npos) << r.out;
  EXPECT_FALSE(FileExists(t.dir / "TARVIK.SWP"));
  // Without A's stop, a bad spot in B stops the link when B is read.
  t.Put("A.M2O", M2oBuilder().Header(0, "A").Proc(0, "A", 0x2E).End());
  r = t.Link({"Main", "/swap"}, FaultEnv({{"M2FAULT_BADSPOT", "TARVIK.SWP:144"}}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\n--- error reading swap file\n"), std::string::npos) << r.out;
  EXPECT_FALSE(FileExists(t.dir / "TARVIK.SWP"));
}

TEST(TarvikOutput, CreateAndWriteFailures) {
  TarvikRun t;
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Proc(0, "Main", 0x3000).End());
  t.Put("System.M2O", SystemModule());
  ProcessResult r = t.Link({"Main"}, FaultEnv({{"M2FAULT_OPEN", "Main.EXE"}}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Doing fixups\n\n--- cannot create output file\n at file position 001B\n"), std::string::npos);
  EXPECT_FALSE(FileExists(t.dir / "Main.EXE"));

  r = t.Link({"Main"}, FaultEnv({{"M2FAULT_OPEN", "Main.DBG"}}));
  EXPECT_NE(r.out.find("Writing output to file: Main.EXE\n\n--- cannot create .DBG file\n"), std::string::npos);
  // The executable begun just before never takes its place.
  EXPECT_EQ(ListDir(t.dir.path()), (std::vector<std::string>{"Main.M2O", "System.M2O"}));

  for (const char* target : {"Main.EXE:100", "Main.DBG:0", "Main.EXE:8192"}) {
    r = t.Link({"Main", "/swap"}, FaultEnv({{"M2FAULT_WRITE", target}}));
    EXPECT_EQ(r.exitCode, 1) << target;
    EXPECT_NE(r.out.find("\n--- error writing to output file\n"), std::string::npos) << target << r.out;
    EXPECT_FALSE(FileExists(t.dir / "Main.EXE")) << target;
    EXPECT_FALSE(FileExists(t.dir / "Main.DBG")) << target;
    EXPECT_FALSE(FileExists(t.dir / "TARVIK.SWP")) << target;
  }
}

// An executable and a debug file from an earlier link are replaced only by
// complete new ones: whatever their size, a link leaves exactly the new
// outputs, and a stop or a break on the way (with and without /swap) leaves
// the old ones byte for byte, and no file of the link's own beside them.
TEST(TarvikOutput, OlderOutputsStayUntilTheNewOnesAreComplete) {
  TarvikRun t;
  // Main's code is larger than the output buffer, so that it is written
  // before the link goes on to System and Lib.
  t.Put("Main.M2O", M2oBuilder().Header(0, "Main").Import(1, "Lib").Proc(0, "Main", 0x9000).End());
  t.Put("System.M2O", SystemModule());
  t.Put("Lib.M2O", M2oBuilder().Header(0, "Lib").Proc(0, "Lib", 0x30).Proc(1, "P1", 0x500).End());
  ASSERT_EQ(t.Link({"Main"}).exitCode, 0);
  const std::string exe = ReadFile(t.dir / "Main.EXE"), dbg = ReadFile(t.dir / "Main.DBG");
  const std::vector<std::string> folder = {"Lib.M2O", "Main.DBG", "Main.EXE", "Main.M2O", "System.M2O"};
  const std::string oldExe(1 << 20, '\xEE'), oldDbg(1 << 19, '\xDD');
  auto putOldOutputs = [&](std::size_t size) {
    WriteFile(t.dir / "Main.EXE", std::string(size, '\xEE'));
    WriteFile(t.dir / "Main.DBG", std::string(size, '\xDD'));
  };
  for (std::size_t oldSize : {std::size_t{3} << 20, exe.size(), std::size_t{10}}) {
    putOldOutputs(oldSize);
    ASSERT_EQ(t.Link({"Main"}).exitCode, 0) << oldSize;
    EXPECT_TRUE(ReadFile(t.dir / "Main.EXE") == exe) << oldSize;
    EXPECT_TRUE(ReadFile(t.dir / "Main.DBG") == dbg) << oldSize;
  }
  auto expectOldOutputs = [&](const std::string& what) {
    EXPECT_TRUE(ReadFile(t.dir / "Main.EXE") == oldExe) << what;
    EXPECT_TRUE(ReadFile(t.dir / "Main.DBG") == oldDbg) << what;
    EXPECT_EQ(ListDir(t.dir.path()), folder) << what;  // no swap file, no file of the link's own
  };
  auto putOld = [&] {
    WriteFile(t.dir / "Main.EXE", oldExe);
    WriteFile(t.dir / "Main.DBG", oldDbg);
  };

  // A stop after the executable was begun.
  putOld();
  ProcessResult r = t.Link({"Main"}, FaultEnv({{"M2FAULT_OPEN", "Main.DBG"}}));
  EXPECT_NE(r.out.find("\n--- cannot create .DBG file\n"), std::string::npos) << r.out;
  expectOldOutputs("cannot create");

  // A stop while the executable is written (the swap file fails when the
  // writer reads System's code, after Main's was written).
  putOld();
  r = t.Link({"Main", "/swap"}, FaultEnv({{"M2FAULT_READ", "TARVIK.SWP:76000"}}));
  EXPECT_NE(r.out.find("Writing output to file: Main.EXE\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n--- error reading swap file\n"), std::string::npos) << r.out;
  expectOldOutputs("read error");

  // A break, a hang-up or a reader going away while the debug file is being
  // opened (the executable begun, held until the debug file is open).
  for (const char* swap : {"", "/swap"}) {
    for (auto [signal, exitCode] :
         {std::pair{SIGINT, 130}, std::pair{SIGTERM, 130}, std::pair{SIGHUP, 129}, std::pair{SIGPIPE, 141}}) {
      const std::string what = std::string(swap) + " " + strsignal(signal);
      putOld();
      ProcessSpec spec;
      spec.argv = {ToolPath("tarvik"), "Main"};
      if (*swap) spec.argv.push_back(swap);
      spec.cwd = t.dir.path();
      spec.env = FaultEnv({{"M2FAULT_STALL_OPENED", "Main.DBG:1"}});
      spec.signalWhenExists = t.dir / ".Main.DBG*";
      spec.signal = signal;
      r = RunProcess(spec);
      EXPECT_EQ(r.exitCode, exitCode) << what;
      expectOldOutputs(what);
    }
  }
}

TEST(TarvikLimits, InputBeyondWhatTheFormatsHoldIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> args;
    std::string message;
  };
  Bytes sys = SystemModule().bytes();
  auto mainWith = [](const std::function<void(M2oBuilder&)>& body) {
    M2oBuilder b;
    b.Header(0, "Main");
    body(b);
    return b.End().bytes();
  };
  std::vector<Case> cases = {
      {"data piece beyond the data size",
       {{"Main.M2O", mainWith([](M2oBuilder& b) {
           b.Proc(0, "Main", 1).Data(10, {{8, {1, 2, 3}}});
         })},
        {"System.M2O", sys}},
       {"Main"},
       "data piece outside the data segment"},
      {"a procedure past the swap buffer",
       {{"Main.M2O", mainWith([](M2oBuilder& b) { b.Proc(0, "Main", 0xFFFC); })}, {"System.M2O", sys}},
       {"Main", "/swap"},
       "code does not fit in the swap buffer"},
      {"a code segment above 65520 bytes",
       {{"Main.M2O", mainWith([](M2oBuilder& b) { b.Proc(0, "Main", 0xFFFC); })}, {"System.M2O", sys}},
       {"Main"},
       "code segment > 65520 bytes"},
      {"a data segment above 65520 bytes",
       {{"Main.M2O", mainWith([](M2oBuilder& b) { b.Proc(0, "Main", 1).Data(0xFFF1, {}); })}, {"System.M2O", sys}},
       {"Main"},
       "data segment > 65520 bytes"},
      {"a header of 64 KB",
       {{"Main.M2O", mainWith([](M2oBuilder& b) {
           b.Proc(0, "Main", 1).Data(2 * 16400, {});
           for (unsigned i = 0; i < 16400; ++i) b.Fix(3, static_cast<std::uint16_t>(2 * i));
         })},
        {"System.M2O", sys}},
       {"Main"},
       "too many relocations (header of 64 KB or more)"},
  };
  // Seventeen modules of 65520 bytes of code make an image of more than 1 MB.
  {
    Case big{"an image of 1 MB", {}, {"Main"}, "program image of 1 MB or more"};
    M2oBuilder main;
    main.Header(0, "Main");
    for (int i = 1; i <= 16; ++i) main.Import(static_cast<std::uint8_t>(i), "Big" + std::to_string(i));
    big.files.emplace_back("Main.M2O", main.Proc(0, "Main", 0xFFEE).End().bytes());
    big.files.emplace_back("System.M2O", sys);
    for (int i = 1; i <= 16; ++i) {
      std::string name = "Big" + std::to_string(i);
      big.files.emplace_back(name + ".M2O", M2oBuilder().Header(0, name).Proc(0, name, 0xFFEE).End().bytes());
    }
    cases.push_back(big);
  }
  // Module 256 makes a near call to itself: its number does not fit the byte.
  {
    Case many{"a near call naming module 256", {}, {"Main"}, "module number > 255 in a near reference"};
    M2oBuilder main;
    main.Header(0, "Main");
    for (int i = 1; i <= 254; ++i) main.Import(static_cast<std::uint8_t>(i), "M" + std::to_string(i));
    many.files.emplace_back("Main.M2O", main.Proc(0, "Main", Bytes{0xCB}).End().bytes());
    many.files.emplace_back("System.M2O", sys);
    for (int i = 1; i <= 254; ++i) {
      std::string name = "M" + std::to_string(i);
      M2oBuilder b;
      b.Header(0, name).Proc(0, name, Bytes{0xE8, 0, 0, 0xCB});
      if (i == 254) b.Fix(7, 3);
      many.files.emplace_back(name + ".M2O", b.End().bytes());
    }
    cases.push_back(many);
  }
  for (const Case& c : cases) {
    TarvikRun t;
    for (const auto& [name, bytes] : c.files) t.Put(name, bytes);
    ProcessResult r = t.Link(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_NE(r.out.find("\n--- " + c.message + "\n at file position "), std::string::npos) << c.what << "\n"
                                                                                            << r.out.substr(0, 2000);
    EXPECT_FALSE(FileExists(t.dir / "Main.EXE")) << c.what;
  }
}

}  // namespace
}  // namespace m2test
