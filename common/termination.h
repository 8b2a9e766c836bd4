// Termination procedures: whenever a program ends (normally, by HALT, by a
// run-time error, by Ctrl-C or SIGTERM) they run once, newest first. They may
// run inside a signal handler, so they must only use async-signal-safe calls
// (close, unlink, write, tcsetattr).
#pragma once

#include <csignal>

namespace m2 {

using TermProc = void (*)(void* context) noexcept;

inline constexpr int kMaxTermProcs = 20;
// Exit code of a program stopped by Ctrl-C, SIGTERM or the end of its input.
inline constexpr int kBreakExitCode = 130;
// Exit code of a program whose reader went away (SIGPIPE, or EPIPE on the
// console): what a shell shows for a program killed by SIGPIPE.
inline constexpr int kReaderGoneExitCode = 128 + SIGPIPE;

// False when 20 procedures are installed already.
bool InstallTermProc(TermProc proc, void* context);
// Takes a procedure out again (its owner ends before the program does).
void RemoveTermProc(TermProc proc, void* context);
// Runs the installed procedures, newest first, each at most once.
void RunTermProcs() noexcept;
// SIGINT and SIGTERM run the termination procedures and exit with 130; a
// hang-up (SIGHUP, unless ignored) runs them and exits with 129; a reader
// that goes away (SIGPIPE) runs them and exits with 141.
void InstallBreakHandler();
// The console's reader went away (a write failed with EPIPE, SIGPIPE being
// ignored): ends the program as SIGPIPE does.
[[noreturn]] void ReaderGone() noexcept;

// While a DOS program runs in a tool's embedded PC, the first Ctrl-C is that
// program's Ctrl-Break: the signal handler only notes it, and the PC delivers
// it (ProgramBreakPending, TakeProgramBreak). A second Ctrl-C while the
// program still runs, or one while none runs, ends the tool as usual.
class ProgramBreakScope {
 public:
  ProgramBreakScope() noexcept;
  ~ProgramBreakScope();
  ProgramBreakScope(const ProgramBreakScope&) = delete;
  ProgramBreakScope& operator=(const ProgramBreakScope&) = delete;
};

// Inside a ProgramBreakScope: the tool holds a dialogue of its own, during
// which Ctrl-C ends the tool.
class ToolBreakScope {
 public:
  ToolBreakScope() noexcept;
  ~ToolBreakScope();
  ToolBreakScope(const ToolBreakScope&) = delete;
  ToolBreakScope& operator=(const ToolBreakScope&) = delete;

 private:
  bool wasArmed_;
};

// A Ctrl-C meant for the program that has not been delivered yet.
bool ProgramBreakPending() noexcept;
// The same, and takes it: true once per such Ctrl-C.
bool TakeProgramBreak() noexcept;

// Holds Ctrl-C, SIGTERM, a hang-up and SIGPIPE back for its lifetime: a file and the
// procedure that removes it come into being together, with no moment
// between in which a signal would leave the file behind. A signal that came
// meanwhile is handled when the guard ends.
class BreakSignalsHeld {
 public:
  BreakSignalsHeld();
  ~BreakSignalsHeld();
  BreakSignalsHeld(const BreakSignalsHeld&) = delete;
  BreakSignalsHeld& operator=(const BreakSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace m2
