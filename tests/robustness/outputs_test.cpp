// Every output whole or untouched: two links at once in one folder, a
// reader that goes away, and targets that are no ordinary files. Real
// processes on real files; the timing comes from the fault injector's stalls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "tests/linker/tarvik_fixture.h"
#include "tests/support/pty.h"

extern char** environ;

namespace m2test {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// A program `name` of `count` modules besides its main one: each has a
// procedure that no one calls (so that "/O" makes a different program) and
// `codeSize` bytes of code.
void PutProgram(const TarvikRun& t, const std::string& name, int count, std::size_t codeSize) {
  M2oBuilder main;
  main.Header(0, name);
  for (int i = 1; i <= count; ++i) main.Import(static_cast<std::uint8_t>(i), "L" + std::to_string(i));
  main.Proc(0, name, codeSize).End();
  t.Put(name + ".M2O", main);
  for (int i = 1; i <= count; ++i) {
    const std::string lib = "L" + std::to_string(i);
    if (FileExists(t.dir / (lib + ".M2O"))) continue;
    t.Put(lib + ".M2O", M2oBuilder().Header(0, lib).Proc(0, lib, codeSize).Proc(1, "Unused", 0x100).End());
  }
  if (!FileExists(t.dir / "System.M2O")) t.Put("System.M2O", SystemModule());
}

struct Outputs {
  std::string exe, dbg;
  bool operator==(const Outputs&) const = default;
};

Outputs Read(const TarvikRun& t, const std::string& name) {
  return {FileExists(t.dir / (name + ".EXE")) ? ReadFile(t.dir / (name + ".EXE")) : "<none>",
          FileExists(t.dir / (name + ".DBG")) ? ReadFile(t.dir / (name + ".DBG")) : "<none>"};
}

// The names in a folder that a link leaves behind besides its outputs:
// files of its own, swap files.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> left;
  for (const std::string& name : ListDir(dir))
    if (name[0] == '.' || name == "TARVIK.SWP") left.push_back(name);
  return left;
}

struct Link {
  std::vector<std::string> args;
  Env env;
};

// Two links started together in `t`: the first at once, the second a moment
// later, while the first may be held back by the fault injector.
std::pair<ProcessResult, ProcessResult> LinkTogether(const TarvikRun& t, const Link& first, const Link& second) {
  auto first_ = std::async(std::launch::async, [&] { return t.Link(first.args, first.env); });
  std::this_thread::sleep_for(std::chrono::milliseconds(first.env.empty() ? 0 : 100));
  ProcessResult secondResult = t.Link(second.args, second.env);
  return {first_.get(), secondResult};
}

// Two links in one folder, of the same program or of two sharing the swap
// directory, with and without /SWAP: each ends well, and each program's
// outputs are those of one complete link, never a mixture, and nothing is
// left beside them. The first round of each holds the first link where it
// is most exposed (its swap file made and in use, or its executable begun);
// the others let the two run freely.
TEST(ConcurrentLinks, EachOutputIsThatOfOneCompleteLink) {
  TarvikRun t;
  PutProgram(t, "Main", 24, 0x2000);
  PutProgram(t, "Other", 12, 0x2000);
  std::filesystem::create_directory(t.dir / "sw");
  std::map<std::string, Outputs> alone;  // each way of linking, on its own
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"Main"}, {"Main", "/o"}, {"Other"}, {"Main", "/swap"}}) {
    ProcessResult r = t.Link(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    alone[args.size() > 1 ? args[0] + args[1] : args[0]] = Read(t, args[0]);
  }
  ASSERT_EQ(alone["Main/swap"], alone["Main"]);
  ASSERT_NE(alone["Main/o"], alone["Main"]);

  // The first link held while loading (its swap file made and in use), or
  // writing its executable slowly, while the second one runs.
  const Env stallLoading = FaultEnv({{"M2FAULT_STALL", "L20.M2O:0.3"}});
  const Env slowOutput = FaultEnv({{"M2FAULT_SLOW", "Main.EXE:0.05"}});
  struct Case {
    const char* what;
    Link first, second;
  } cases[] = {
      {"same program, /swap", {{"Main", "/swap"}, stallLoading}, {{"Main", "/swap"}, {}}},
      {"same program, /swap, one with /o", {{"Main", "/swap"}, stallLoading}, {{"Main", "/o", "/swap"}, {}}},
      {"same program, without /swap", {{"Main"}, slowOutput}, {{"Main", "/o"}, {}}},
      {"same program, one with /swap", {{"Main", "/o", "/swap"}, slowOutput}, {{"Main"}, {}}},
      {"two programs sharing a swap directory",
       {{"Main", "/swap", "sw"}, stallLoading},
       {{"Other", "/swap", "sw"}, {}}},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      std::filesystem::remove(t.dir / "Main.EXE");
      std::filesystem::remove(t.dir / "Main.DBG");
      Link first = c.first;
      if (round > 0) first.env.clear();
      auto [a, b] = LinkTogether(t, first, c.second);
      EXPECT_EQ(a.exitCode, 0) << a.out;
      EXPECT_EQ(b.exitCode, 0) << b.out;
      const Outputs main = Read(t, "Main");
      const bool optimized = std::find(c.first.args.begin(), c.first.args.end(), "/o") != c.first.args.end() ||
                             std::find(c.second.args.begin(), c.second.args.end(), "/o") != c.second.args.end();
      EXPECT_TRUE(main == alone["Main"] || (optimized && main == alone["Main/o"]))
          << "Main.EXE " << main.exe.size() << " bytes, Main.DBG " << main.dbg.size() << " bytes";
      if (c.second.args[0] == "Other") {
        EXPECT_TRUE(Read(t, "Other") == alone["Other"]);
      }
      EXPECT_EQ(Leftovers(t.dir.path()), std::vector<std::string>{});
      EXPECT_EQ(Leftovers(t.dir / "sw"), std::vector<std::string>{});
    }
  }
}

// Starts `argv` in `cwd` with `env` added, its output thrown away; the
// test waits for it (Finish) or signals it itself.
pid_t Start(const std::vector<std::string>& argv, const std::string& cwd, const Env& env) {
  std::vector<std::string> strings;
  for (const auto& [name, value] : env) strings.push_back(name + "=" + value);
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "M2LIB=", 6) != 0) strings.push_back(*e);
  std::vector<char*> envp, args;
  for (std::string& e : strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code of a started program, as a shell shows it.
int Finish(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool StillRunning(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// A link that waits for another one's swap file can still be stopped with
// Ctrl-C; it then leaves the other link's swap file alone, and that link
// ends well.
TEST(ConcurrentLinks, CtrlCWhileWaitingLeavesTheOtherLinkAlone) {
  TarvikRun t;
  PutProgram(t, "Main", 24, 0x2000);
  PutProgram(t, "Other", 12, 0x2000);
  ASSERT_EQ(t.Link({"Main"}).exitCode, 0);
  const Outputs main = Read(t, "Main");
  std::filesystem::remove(t.dir / "Main.EXE");
  std::filesystem::remove(t.dir / "Main.DBG");

  // The first link holds its swap file while it waits before L20.
  pid_t first =
      Start({ToolPath("tarvik"), "Main", "/swap"}, t.dir.path(), FaultEnv({{"M2FAULT_STALL", "L20.M2O:1.0"}}));
  ASSERT_GT(first, 0);
  for (int i = 0; i < 250 && !FileExists(t.dir / "TARVIK.SWP"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(FileExists(t.dir / "TARVIK.SWP"));
  pid_t second = Start({ToolPath("tarvik"), "Other", "/swap"}, t.dir.path(), {});
  ASSERT_GT(second, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(StillRunning(second)) << "the second link did not wait for the swap file";
  ::kill(second, SIGINT);
  EXPECT_EQ(Finish(second), 130);
  EXPECT_TRUE(StillRunning(first));
  EXPECT_TRUE(FileExists(t.dir / "TARVIK.SWP"));  // the first link's, still in use
  EXPECT_EQ(Finish(first), 0);
  EXPECT_TRUE(Read(t, "Main") == main);
  EXPECT_FALSE(FileExists(t.dir / "Other.EXE"));
  EXPECT_EQ(Leftovers(t.dir.path()), std::vector<std::string>{});
}

// Runs `argv` in `cwd` with its standard output into a pipe; the reader
// takes `keep` bytes and goes away. The exit code as a shell shows it.
int RunIntoReaderThatGoesAway(const std::vector<std::string>& argv, const std::string& cwd, std::size_t keep) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  // A small pipe: the program cannot run far ahead of its reader.
  ::fcntl(pipeFds[0], F_SETPIPE_SZ, 4096);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The program meets SIGPIPE as it would under a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  std::size_t got = 0;
  char chunk[256];
  while (got < keep) {
    ssize_t n = ::read(pipeFds[0], chunk, std::min(sizeof chunk, keep - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// `tarvik Main | head`: the reader goes away after the first lines, while
// the executable is written. The link ends as a shell expects (141), and
// the outputs of the link before, with and without /swap, stay.
TEST(ReaderGoesAway, TarvikLeavesThePreviousOutputsAndNoSwapFile) {
  TarvikRun t;
  PutProgram(t, "Main", 250, 0x40);  // a long listing: hundreds of lines
  ProcessResult whole = t.Link({"Main"});
  ASSERT_EQ(whole.exitCode, 0);
  const Outputs before = Read(t, "Main");
  // The reader goes away once the executable is being written, with much
  // of the listing still to come.
  const std::size_t keep = whole.out.find("Writing output to file") + 500;
  ASSERT_GT(whole.out.size(), keep + 9000);  // more than the pipe and the output buffer hold
  for (const char* swap : {"", "/swap"}) {
    SCOPED_TRACE(swap);
    std::vector<std::string> argv = {ToolPath("tarvik"), "Main"};
    if (*swap) argv.push_back(swap);
    EXPECT_EQ(RunIntoReaderThatGoesAway(argv, t.dir.path(), keep), 141);
    EXPECT_TRUE(Read(t, "Main") == before);
    EXPECT_EQ(Leftovers(t.dir.path()), std::vector<std::string>{});
  }
}

// `lumocfg | head -c 20` with the keyboard on a terminal: once the reader
// is gone, the next key's echo ends lumocfg, and the terminal is as it was.
TEST(ReaderGoesAway, LumocfgRestoresTheTerminal) {
  TempDir dir;
  PtyProcess term({"/bin/sh", "-c", "'" + ToolPath("lumocfg") + "' | head -c 20"}, dir.path());
  ASSERT_TRUE(term.WaitFor("Lumo command"));
  // Raw mode: lumocfg waits for a key.
  for (int i = 0; i < 100 && (term.Settings().c_lflag & ECHO); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(term.Settings().c_lflag & ECHO);
  int code = -1;
  for (int i = 0; i < 50 && code < 0; ++i) {
    term.Send("x");  // no menu choice: the menu is shown again
    code = term.Wait(0.1);
  }
  EXPECT_EQ(code, 0);  // head's
  EXPECT_TRUE(term.Settings().c_lflag & ECHO);
  EXPECT_TRUE(term.Settings().c_lflag & ICANON);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

// A device node of the kind of /dev/full or /dev/null, made in the test's
// folder; false when this machine does not allow it.
bool MakeDevice(const std::string& path, unsigned minor) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) == 0;
}

void ExpectDevice(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << path;
}

// A device as the target of an output: written to directly, its failure
// reported as a full disk's, and never deleted or replaced by a file.
TEST(DeviceTargets, AreWrittenAndNeverRemoved) {
  TarvikRun t;
  PutProgram(t, "Main", 2, 0x40);
  if (!MakeDevice(t.dir / "Main.EXE", 3)) GTEST_SKIP() << "mknod is not allowed here: " << std::strerror(errno);
  ASSERT_TRUE(MakeDevice(t.dir / "Main.DBG", 7));

  // tarvik: the executable into a null device, the debug file into a full one.
  ProcessResult r = t.Link({"Main"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\n--- error writing to output file\n"), std::string::npos) << r.out;
  ExpectDevice(t.dir / "Main.EXE");
  ExpectDevice(t.dir / "Main.DBG");
  std::filesystem::remove(t.dir / "Main.DBG");
  r = t.Link({"Main", "/swap"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  ExpectDevice(t.dir / "Main.EXE");

  // vistrel: the map into a full device.
  ProcessSpec vistrel;
  vistrel.argv = {ToolPath("vistrel"), "Main"};
  vistrel.cwd = t.dir.path();
  ASSERT_TRUE(MakeDevice(t.dir / "Main.map", 7));
  r = RunProcess(vistrel);
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_NE(r.out.find(" ---- error writing .MAP file"), std::string::npos) << r.out;
  ExpectDevice(t.dir / "Main.map");

  // lumocfg: the help listing into a full device, named as typed.
  ASSERT_TRUE(MakeDevice(t.dir / "full", 7));
  ProcessSpec lumocfg;
  lumocfg.argv = {ToolPath("lumocfg")};
  lumocfg.cwd = t.dir.path();
  lumocfg.stdinText = "cfull\r" + std::string(108, '\r') + "q\r";
  r = RunProcess(lumocfg);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("---cannot write the help listing"), std::string::npos) << r.out;
  ExpectDevice(t.dir / "full");
  EXPECT_EQ(Leftovers(t.dir.path()), std::vector<std::string>{});
}

// A FIFO as the map's target: the map goes through it whole, and the FIFO
// stays.
TEST(DeviceTargets, AFifoTakesTheMapAndStays) {
  TarvikRun t;
  PutProgram(t, "Main", 2, 0x40);
  ASSERT_EQ(t.Link({"Main"}).exitCode, 0);
  ProcessSpec vistrel;
  vistrel.argv = {ToolPath("vistrel"), "Main"};
  vistrel.cwd = t.dir.path();
  ASSERT_EQ(RunProcess(vistrel).exitCode, 0);
  const std::string map = ReadFile(t.dir / "Main.map");
  std::filesystem::remove(t.dir / "Main.map");
  ASSERT_EQ(::mkfifo((t.dir / "Main.map").c_str(), 0600), 0);
  // The reading end is open before vistrel starts (the map is small enough
  // for the FIFO to hold it all), so that nothing waits for anything.
  int reader = ::open((t.dir / "Main.map").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ProcessResult r = RunProcess(vistrel);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::string got;
  char chunk[4096];
  for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_EQ(got, map);
  EXPECT_TRUE(std::filesystem::is_fifo(t.dir / "Main.map"));
}

}  // namespace
}  // namespace m2test
