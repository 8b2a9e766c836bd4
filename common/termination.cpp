#include "common/termination.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace m2 {

namespace {

struct Entry {
  TermProc proc;
  void* context;
};

Entry entries[kMaxTermProcs];
std::atomic<int> entryCount{0};

// Ctrl-C for a program running in the embedded PC: armed while it runs,
// noted once per run, pending until the PC delivers it.
std::atomic<bool> programArmed{false};
std::atomic<bool> programNoted{false};
std::atomic<bool> programPending{false};

extern "C" void OnBreak(int signal) {
  if (signal == SIGINT && programArmed.load() && !programNoted.exchange(true)) {
    programPending.store(true);
    return;
  }
  RunTermProcs();
  ::_exit(kBreakExitCode);
}

// The terminal went away: clean up as on Ctrl-C, and end as a hang-up does.
extern "C" void OnHangUp(int) {
  RunTermProcs();
  ::_exit(128 + SIGHUP);
}

extern "C" void OnReaderGone(int) { ReaderGone(); }

}  // namespace

void ReaderGone() noexcept {
  RunTermProcs();
  ::_exit(kReaderGoneExitCode);
}

bool InstallTermProc(TermProc proc, void* context) {
  int n = entryCount.load();
  if (n >= kMaxTermProcs) return false;
  entries[n] = Entry{proc, context};
  entryCount.store(n + 1);
  return true;
}

void RemoveTermProc(TermProc proc, void* context) {
  int n = entryCount.load();
  for (int i = n - 1; i >= 0; --i) {
    if (entries[i].proc == proc && entries[i].context == context) {
      for (int j = i; j + 1 < n; ++j) entries[j] = entries[j + 1];
      entryCount.store(n - 1);
      return;
    }
  }
}

void RunTermProcs() noexcept {
  // Each procedure is taken off the list before it runs, so that a signal
  // arriving meanwhile does not run it a second time.
  for (;;) {
    int n = entryCount.load();
    if (n == 0) return;
    Entry e = entries[n - 1];
    if (!entryCount.compare_exchange_strong(n, n - 1)) continue;
    e.proc(e.context);
  }
}

void InstallBreakHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnBreak;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGPIPE);
  // Reads and writes go on after a Ctrl-C that only noted a break; a wait
  // in poll() returns, so that the break is seen.
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  // A reader that goes away (`tarvik Main | head`): the same clean-up, even
  // where the starter ignored SIGPIPE (an EPIPE that still reaches the
  // console ends the program the same way: ReaderGone).
  sa.sa_handler = OnReaderGone;
  ::sigaction(SIGPIPE, &sa, nullptr);
  // A hang-up that the program's starter chose to ignore stays ignored.
  struct sigaction old {};
  ::sigaction(SIGHUP, nullptr, &old);
  if (old.sa_handler != SIG_IGN) {
    sa.sa_handler = OnHangUp;
    sigaddset(&sa.sa_mask, SIGHUP);
    ::sigaction(SIGHUP, &sa, nullptr);
  }
}

ProgramBreakScope::ProgramBreakScope() noexcept {
  programPending.store(false);
  programNoted.store(false);
  programArmed.store(true);
}

ProgramBreakScope::~ProgramBreakScope() {
  programArmed.store(false);
  programPending.store(false);
}

ToolBreakScope::ToolBreakScope() noexcept : wasArmed_(programArmed.exchange(false)) {}

ToolBreakScope::~ToolBreakScope() { programArmed.store(wasArmed_); }

bool ProgramBreakPending() noexcept { return programPending.load(); }

bool TakeProgramBreak() noexcept { return programPending.exchange(false); }

BreakSignalsHeld::BreakSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGPIPE);
  ::sigprocmask(SIG_BLOCK, &held, &before_);
}

BreakSignalsHeld::~BreakSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace m2
