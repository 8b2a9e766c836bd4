// pcrun: runs one DOS program in the embedded PC, for tests and benchmarks.
//   pcrun [--stats] [--no-ticks] [--root DIR] PROGRAM [ARGUMENTS...]
// The program's console is standard input and output (on a terminal, the
// program's screen is shown there); the exit code is the program's (what
// function 4DH gives in AL), 130 when Ctrl-Break ended it. The first Ctrl-C
// is the program's Ctrl-Break; a second one ends pcrun. --stats writes the instruction,
// clock and tick counts to standard error when the program has ended.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/hostfs.h"
#include "common/termination.h"
#include "profiler/pc/machine.h"
#include "profiler/pc/screen.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace m2::pc;
  // Ctrl-C reaches the program as Ctrl-Break while it runs; a second one
  // ends the run with 130 and puts the terminal back.
  m2::InstallBreakHandler();
  bool stats = false;
  MachineConfig config;
  if (std::optional<std::string> problem = ApplyEnvironmentSettings(config)) {
    std::fprintf(stderr, "pcrun: %s\n", problem->c_str());
    return 2;
  }
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--stats") == 0) {
      stats = true;
    } else if (std::strcmp(argv[i], "--no-ticks") == 0) {
      config.tickInterval = 0;
    } else if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      config.driveRoot = argv[++i];
    } else {
      std::fprintf(stderr, "pcrun: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: pcrun [--stats] [--no-ticks] [--root DIR] PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  ExecRequest request;
  // The program's file is found as DOS would find it (HELLO.EXE for Hello.EXE).
  request.hostPath = m2::ResolveExistingFile(argv[i]).value_or(argv[i]);
  ++i;
  for (; i < argc; ++i) {
    request.commandTail += ' ';
    request.commandTail += argv[i];
  }
  for (char** e = environ; *e != nullptr; ++e) config.environment.emplace_back(*e);
  m2::KeyboardDevice keyboard(0);
  KeyboardKeySource keys(keyboard);
  config.keys = &keys;
  std::unique_ptr<TerminalScreen> screen;
  if (config.showScreen && ::isatty(1) == 1) {
    screen = std::make_unique<TerminalScreen>(stdout);
    config.display = screen.get();
  }
  Machine machine(config);
  ExecOutcome outcome = machine.Exec(request);
  if (stats) {
    MachineStats s = machine.Stats();
    std::fprintf(stderr, "instructions: %llu\nclock: %llu\nticks: %llu\n",
                 static_cast<unsigned long long>(s.instructions), static_cast<unsigned long long>(s.clock),
                 static_cast<unsigned long long>(s.ticks));
  }
  switch (outcome.kind) {
    case ExecOutcome::Kind::Exited: return (outcome.returnCode >> 8) == 1 ? 130 : outcome.returnCode & 0xFF;
    case ExecOutcome::Kind::ExecFailed:
      std::fprintf(stderr, "--- exec failed: DOS error %u\n", outcome.dosError);
      return 127;
    case ExecOutcome::Kind::Fault: return 126;
    case ExecOutcome::Kind::InputEnded:
    case ExecOutcome::Kind::Stopped: return 130;
  }
  return 1;
}
