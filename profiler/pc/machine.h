// The embedded real-mode PC: CPU, memory, BIOS, DOS and the virtual clock put
// together, and the interface a host program (the profiler, the test runner)
// uses to run one DOS program in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "profiler/pc/arena.h"
#include "profiler/pc/bios.h"
#include "profiler/pc/clock.h"
#include "profiler/pc/cpu.h"
#include "profiler/pc/dos.h"
#include "profiler/pc/drive.h"
#include "profiler/pc/keyboard.h"
#include "profiler/pc/memory.h"
#include "profiler/pc/services.h"
#include "profiler/pc/video.h"

namespace m2::pc {

inline constexpr std::uint64_t kDefaultInstructionLimit = 10'000'000'000ull;
// Polls of the keyboard that find no key after redirected input has ended,
// before the run ends as on Ctrl-Break.
inline constexpr unsigned kPollsAfterInputEnd = 1000;

struct MachineConfig {
  std::string driveRoot = ".";                        // the host directory that is C:\ .
  std::uint64_t tickInterval = kDefaultTickInterval;  // 0: no timer
  std::uint64_t instructionLimit = kDefaultInstructionLimit;
  std::vector<std::string> environment;  // "NAME=value", in order
  KeySource* keys = nullptr;             // standard input; none: no input
  std::FILE* output = stdout;            // the console
  std::FILE* errors = stderr;            // DOS handle 2 and the machine's own messages
  // Shows the text screen while the program runs (the host's terminal,
  // screen.h); console output then goes onto the screen. None: console
  // output is the bytes the program writes.
  Display* display = nullptr;
  // Whether a host program whose standard output is a terminal shows the
  // screen there (HALVEX_SCREEN); it gives `display` accordingly.
  bool showScreen = true;
};

// Reads HALVEX_TICK, HALVEX_LIMIT and HALVEX_SCREEN from the host environment into `config`.
// Returns an error text for a value that is no number.
std::optional<std::string> ApplyEnvironmentSettings(MachineConfig& config);

struct ExecOutcome {
  enum class Kind {
    Exited,      // returnCode holds what function 4DH gives (type << 8 | code)
    ExecFailed,  // dosError holds the DOS error code of the EXEC
    Fault,       // message names the fault and its CS:IP
    InputEnded,  // the input ended while a key was awaited (as Ctrl-Break)
    Stopped,     // a host hook ended the run (StopRun)
  };
  Kind kind = Kind::Exited;
  std::uint16_t returnCode = 0;
  std::uint16_t dosError = 0;
  std::string message;
};

struct MachineStats {
  std::uint64_t instructions = 0;  // guest instructions executed
  std::uint64_t clock = 0;         // the virtual clock: instructions plus service charges
  std::uint64_t ticks = 0;         // timer interrupts delivered
};

// What a host interrupt handler sees: the registers at the moment the
// interrupt reached the vector, and the words the interrupt pushed.
class HookContext {
 public:
  HookContext(class Machine& machine, int hook) : machine_(machine), hook_(hook) {}
  std::uint16_t Get(Reg reg) const;
  void Set(Reg reg, std::uint16_t value);
  // The interrupted IP, CS and FLAGS (the words at SS:SP, SS:SP+2, SS:SP+4).
  std::uint16_t InterruptedIp() const;
  std::uint16_t InterruptedCs() const;
  // Puts back the vector the hook replaced; the call still goes on to it.
  void Unhook();
  class Machine& machine() {
    return machine_;
  }

 private:
  class Machine& machine_;
  int hook_;
};

using InterruptHook = std::function<void(HookContext&)>;

// The machine runs the CPU and the clock, delivers interrupts and hands each
// service call to the BIOS or DOS, which see it only through their
// ServiceContext. One machine per thread at most: the CPU engine's store
// shortcut keeps its state per thread (engine_writes.h).
class Machine : public CpuEvents, private RunControl {
 public:
  explicit Machine(MachineConfig config);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Loads the program as DOS function 4B00H would, runs it to its end, and
  // tells how it ended.
  ExecOutcome Exec(const ExecRequest& request);

  // Places a host handler in the vector table, as a resident program would:
  // it is called for every interrupt that reaches the vector, and then the
  // call goes on to the handler that was there before. Returns its number.
  int HookInterrupt(std::uint8_t vector, InterruptHook handler);
  // Puts the saved vector back.
  void UnhookInterrupt(int hook);
  // From inside a host hook: ends the run before the program goes on. A hook
  // must not throw through the CPU engine; it stops the run this way instead.
  void StopRun();
  // DOS's memory blocks, for a host program that arranges memory around EXEC.
  MemoryArena& arena() { return arena_; }

  MachineStats Stats() const;
  Memory& memory() { return memory_; }
  CpuEngine& cpu() { return *cpu_; }
  const MachineConfig& config() const { return config_; }

 private:
  struct HostHook {
    std::uint8_t vector;
    FarPointer saved;
    InterruptHook handler;
    bool active;
  };

  // CpuEvents
  void OnInterrupt(std::uint8_t number) override;
  void OnPortWrite(std::uint16_t port, std::uint32_t value, int size) override;
  std::uint32_t OnPortRead(std::uint16_t port, int size) override;

  void InstallBios();
  // Pushes FLAGS, CS and IP and enters the handler of `vector`.
  void EnterInterrupt(std::uint8_t vector);
  void ServiceTrap(std::uint8_t vector, unsigned entry);
  void RunUntilEnd();
  void EndWithFault(const std::string& message);

  // RunControl: what the services may do to the run.
  void Charge(std::uint64_t units) override;
  void ProgramEnded(std::uint16_t returnCode) override;
  void EndForInput() override;
  void AwaitKey() override;
  bool Waiting() const override { return awaitingKey_; }
  void PolledNoKey() override;
  bool Ended() const override { return ended_.has_value(); }
  // A service waits for a key: the machine waits for it, or for a Ctrl-C;
  // on a terminal with the timer running, up to the next tick's moment.
  void WaitForKey();
  // A tick falls due at virtual time `due`: when the program waited for the
  // keyboard in this tick's interval, the host waits for its real moment.
  void FollowRealTime(std::uint64_t due);
  // The real moment of the virtual time `at`, counted from the last tick.
  std::chrono::steady_clock::time_point RealMoment(std::uint64_t at) const;
  void Unsupported(const std::string& what) override;
  void Notice(const std::string& text) override;
  // The machine's own message ("--- " and the text) on the error stream;
  // held back while the screen is on the same terminal, until it is given back.
  void Say(const std::string& text);
  // The run has ended: the display gives the terminal back, and what was
  // not shown is said.
  void FinishScreen();

  MachineConfig config_;
  Memory memory_;
  Video video_{memory_};
  std::unique_ptr<CpuEngine> cpu_;
  VirtualClock clock_;
  MemoryArena arena_;
  DosDrive drive_;
  StringKeySource noInput_{""};
  Console console_;
  ServiceContext services_;
  Bios bios_;
  Dos dos_;
  std::vector<HostHook> hooks_;

  bool running_ = false;
  std::optional<ExecOutcome> ended_;
  bool tickPending_ = false;
  bool awaitingKey_ = false;
  bool breakPending_ = false;  // a Ctrl-C to deliver as Ctrl-Break
  // Time while waiting, on a terminal: whether the program waited for the
  // keyboard (or halted) since the last tick, and that tick's virtual and
  // real time and instruction count.
  bool idle_ = false;
  std::uint64_t lastTickVirtual_ = 0;
  std::chrono::steady_clock::time_point lastTickReal_{};
  std::uint64_t lastTickExecuted_ = 0;
  // Instructions run in tick intervals spent waiting: the runaway limit
  // does not count them.
  std::uint64_t idleInstructions_ = 0;
  unsigned pollsAfterEnd_ = 0;
  bool timerInService_ = false;
  std::uint64_t ticks_ = 0;
  std::uint8_t interruptMask_ = 0;  // the interrupt controller's mask register
  bool counterHighNext_ = false;
  std::set<std::string> reportedUnsupported_;
  std::set<std::string> reportedNotices_;
  std::vector<std::string> heldMessages_;
};

// The message of a fault as the machine writes it: what, and where.
std::string FaultText(const std::string& what, std::uint16_t cs, std::uint16_t ip);

}  // namespace m2::pc
