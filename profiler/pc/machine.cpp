#include "profiler/pc/machine.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/termination.h"
#include "profiler/pc/engine_writes.h"

namespace m2::pc {
namespace {

// The BIOS area holds the code behind every vector: at F000:(vector * 8) a
// short stub whose trap (INT 0FFH at that known place) hands the call to the
// host, and from F000:0800 the stubs of host hooks.
constexpr std::uint16_t kStubSize = 8;
constexpr std::uint16_t kHookBase = 0x0800;
constexpr std::uint16_t kHookSize = 16;
constexpr int kMaxHooks = 128;
constexpr std::uint8_t kTrap[2] = {0xCD, 0xFF};
// With a display, the run comes back to look at the screen at least this
// often (in guest instructions; a few milliseconds), ticks or none.
constexpr std::uint64_t kDisplayQuantum = 2'000'000;
// A run stops at least this often, so that a Ctrl-C is seen soon also when
// no timer ticks.
constexpr std::uint64_t kBreakCheckInstructions = 1u << 22;
// A tick of the PC's timer in real time: 65536 counts at 1.19318 MHz.
constexpr double kTickSeconds = 65536.0 / 1193180.0;

bool Serviced(std::uint8_t vector) {
  switch (vector) {
    case 0x00:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x16:
    case 0x1B:
    case 0x1A:
    case 0x20:
    case 0x21:
    case 0x27:
    case 0x23:
    case 0x24: return true;
    default: return false;
  }
}

std::optional<std::uint64_t> ParseCount(const char* text) {
  if (text == nullptr || *text == 0) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != 0 || text[0] == '-') return std::nullopt;
  return value;
}

}  // namespace

std::string FaultText(const std::string& what, std::uint16_t cs, std::uint16_t ip) {
  char where[16];
  std::snprintf(where, sizeof where, "%04X:%04X", cs, ip);
  return what + " at " + where;
}

std::optional<std::string> ApplyEnvironmentSettings(MachineConfig& config) {
  if (const char* tick = std::getenv("HALVEX_TICK")) {
    std::optional<std::uint64_t> value = ParseCount(tick);
    if (!value) return std::string("HALVEX_TICK is no number of instructions: ") + tick;
    config.tickInterval = *value;
  }
  if (const char* limit = std::getenv("HALVEX_LIMIT")) {
    std::optional<std::uint64_t> value = ParseCount(limit);
    if (!value || *value == 0) return std::string("HALVEX_LIMIT is no number of instructions: ") + limit;
    config.instructionLimit = *value;
  }
  if (const char* screen = std::getenv("HALVEX_SCREEN")) {
    std::string value = screen;
    if (value != "0" && value != "1") return "HALVEX_SCREEN is neither 0 nor 1: " + value;
    config.showScreen = value == "1";
  }
  return std::nullopt;
}

// ---- HookContext -----------------------------------------------------------

std::uint16_t HookContext::Get(Reg reg) const { return machine_.cpu().Get(reg); }
void HookContext::Set(Reg reg, std::uint16_t value) { machine_.cpu().Set(reg, value); }
std::uint16_t HookContext::InterruptedIp() const { return machine_.memory().Read16(Get(Reg::SS), Get(Reg::SP)); }
std::uint16_t HookContext::InterruptedCs() const {
  return machine_.memory().Read16(Get(Reg::SS), static_cast<std::uint16_t>(Get(Reg::SP) + 2));
}
void HookContext::Unhook() { machine_.UnhookInterrupt(hook_); }

// ---- Machine ---------------------------------------------------------------

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      cpu_(std::make_unique<CpuEngine>(memory_, *this)),
      clock_(config_.tickInterval),
      arena_(memory_, kFirstMcb, static_cast<std::uint16_t>(kConventionalTop >> 4)),
      drive_(config_.driveRoot),
      console_(config_.output, config_.errors, config_.keys != nullptr ? *config_.keys : noInput_, video_,
               config_.display),
      services_(*cpu_, memory_, arena_, drive_, console_, video_, *this),
      bios_(services_),
      dos_(services_) {
  ReportStoreShortcutProblem(config_.errors);
  InstallBios();
  bios_.Initialise();
  dos_.Initialise();
}

Machine::~Machine() = default;

void Machine::InstallBios() {
  for (int v = 0; v < 256; ++v) {
    std::uint16_t at = static_cast<std::uint16_t>(v * kStubSize);
    std::uint32_t base = Linear(kBiosSegment, at);
    auto vector = static_cast<std::uint8_t>(v);
    if (vector == 0x08) {
      // The tick, then INT 1CH, then the end of the interrupt, then IRET.
      const std::uint8_t stub[] = {0xCD, 0xFF, 0xCD, 0x1C, 0xCD, 0xFF, 0xCF};
      for (std::uint32_t i = 0; i < sizeof stub; ++i) memory_.Write8(base + i, stub[i]);
    } else if (vector == 0x21) {
      // As the others, and the trap that INT 23H returns to.
      const std::uint8_t stub[] = {0xFB, kTrap[0], kTrap[1], 0xCF, kTrap[0], kTrap[1]};
      for (std::uint32_t i = 0; i < sizeof stub; ++i) memory_.Write8(base + i, stub[i]);
    } else if (Serviced(vector)) {
      // STI, so that a tick due during the service is taken inside it; the trap; IRET.
      const std::uint8_t stub[] = {0xFB, kTrap[0], kTrap[1], 0xCF};
      for (std::uint32_t i = 0; i < sizeof stub; ++i) memory_.Write8(base + i, stub[i]);
    } else {
      memory_.Write8(base, 0xCF);  // IRET
    }
    memory_.SetVector(vector, {kBiosSegment, at});
  }
  for (int k = 0; k < kMaxHooks; ++k) {
    std::uint16_t at = static_cast<std::uint16_t>(kHookBase + k * kHookSize);
    std::uint16_t slot = static_cast<std::uint16_t>(at + 8);
    // The trap, then JMP FAR CS:[slot] to the handler that was there before.
    const std::uint8_t stub[] = {
        kTrap[0], kTrap[1], 0x2E, 0xFF, 0x2E, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(slot >> 8)};
    for (std::uint32_t i = 0; i < sizeof stub; ++i) memory_.Write8(Linear(kBiosSegment, at) + i, stub[i]);
  }
  memory_.Write8(Linear(kBiosSegment, kCaseMapOffset), 0xCB);  // RETF
  memory_.Write8(Linear(kBiosSegment, 0xFFFE), 0xFC);          // the machine model byte: an AT
}

int Machine::HookInterrupt(std::uint8_t vector, InterruptHook handler) {
  if (hooks_.size() >= kMaxHooks) throw std::length_error("too many interrupt hooks");
  int k = static_cast<int>(hooks_.size());
  std::uint16_t at = static_cast<std::uint16_t>(kHookBase + k * kHookSize);
  FarPointer previous = memory_.Vector(vector);
  memory_.Write16(kBiosSegment, static_cast<std::uint16_t>(at + 8), previous.offset);
  memory_.Write16(kBiosSegment, static_cast<std::uint16_t>(at + 10), previous.segment);
  hooks_.push_back({vector, previous, std::move(handler), true});
  memory_.SetVector(vector, {kBiosSegment, at});
  return k;
}

void Machine::UnhookInterrupt(int hook) {
  if (hook < 0 || hook >= static_cast<int>(hooks_.size()) || !hooks_[hook].active) return;
  // The stub keeps its slot: a call already inside it still goes on to the
  // saved handler. When a program has hooked the vector on top of ours, its
  // chain still runs through our stub, which from now on only passes calls on.
  HostHook& h = hooks_[hook];
  h.active = false;
  FarPointer ours{kBiosSegment, static_cast<std::uint16_t>(kHookBase + hook * kHookSize)};
  if (memory_.Vector(h.vector) == ours) memory_.SetVector(h.vector, h.saved);
}

MachineStats Machine::Stats() const { return {cpu_->Executed(), clock_.Now(cpu_->Executed()), ticks_}; }

void Machine::EnterInterrupt(std::uint8_t vector) {
  CpuEngine& cpu = *cpu_;
  std::uint16_t flags = cpu.Get(Reg::FLAGS);
  std::uint16_t ss = cpu.Get(Reg::SS);
  auto sp = static_cast<std::uint16_t>(cpu.Get(Reg::SP) - 6);
  memory_.Write16(ss, sp, cpu.Get(Reg::IP));
  memory_.Write16(ss, static_cast<std::uint16_t>(sp + 2), cpu.Get(Reg::CS));
  memory_.Write16(ss, static_cast<std::uint16_t>(sp + 4), flags);
  cpu.Set(Reg::SP, sp);
  cpu.Set(Reg::FLAGS, static_cast<std::uint16_t>(flags & ~(kInterruptFlag | kTrapFlag)));
  FarPointer handler = memory_.Vector(vector);
  cpu.Set(Reg::CS, handler.segment);
  cpu.Set(Reg::IP, handler.offset);
}

void Machine::Charge(std::uint64_t units) { clock_.Charge(units); }

void Machine::OnInterrupt(std::uint8_t number) {
  std::uint16_t cs = cpu_->Get(Reg::CS);
  std::uint16_t ip = cpu_->Get(Reg::IP);
  std::uint32_t at = Linear(cs, ip) - 2;
  bool trap = at >= kBiosBase && at < kBiosBase + kHookBase + kMaxHooks * kHookSize && memory_.Read8(at) == kTrap[0] &&
              memory_.Read8(at + 1) == kTrap[1];
  if (!trap) {
    EnterInterrupt(number);
    return;
  }
  std::uint32_t offset = at - kBiosBase;
  if (offset < kHookBase) {
    ServiceTrap(static_cast<std::uint8_t>(offset / kStubSize), offset % kStubSize);
  } else {
    int k = static_cast<int>((offset - kHookBase) / kHookSize);
    if (k < static_cast<int>(hooks_.size()) && hooks_[k].active) {
      HookContext context(*this, k);
      // Copied: the handler may hook further vectors while it runs.
      InterruptHook handler = hooks_[k].handler;
      handler(context);
    }
  }
  // A tick that fell due inside the service is taken before it returns. One
  // still to come is now due that many instructions sooner: the run must
  // stop for it there, not run on to the next service.
  if (!ended_ && clock_.TimerRunning()) {
    if (clock_.Now(cpu_->Executed()) >= clock_.NextTick()) {
      cpu_->RequestStop();
    } else if (!tickPending_) {
      cpu_->StopAtMost(clock_.NextTick() - clock_.Charged());
    }
  }
}

void Machine::ServiceTrap(std::uint8_t vector, unsigned entry) {
  switch (vector) {
    case 0x08:
      if (entry == 0) {
        bios_.TimerTick();
        Charge(ServiceCost::kTimerTick);
      } else {
        timerInService_ = false;
        if (tickPending_) cpu_->RequestStop();
      }
      return;
    case 0x10: return bios_.Video();
    case 0x11: return bios_.Equipment();
    case 0x12: return bios_.MemorySize();
    case 0x16: return bios_.Keyboard();
    case 0x1A: return bios_.TimeOfDay();
    case 0x20: return dos_.Int20();
    case 0x27: return dos_.Int27();
    case 0x21: return entry == kBreakReturnOffset % kStubSize ? dos_.BreakReturn() : dos_.Int21();
    case 0x1B: return dos_.BreakKey();
    case 0x00: return dos_.DivideError();
    case 0x23: return dos_.BreakExit();
    case 0x24: cpu_->Set(Reg::AX, static_cast<std::uint16_t>((cpu_->Get(Reg::AX) & 0xFF00) | 3)); return;
    default: return;
  }
}

void Machine::OnPortWrite(std::uint16_t port, std::uint32_t value, int size) {
  if (Video::IsPort(port)) {
    video_.PortWrite(port, value, size);
  } else if (port == 0x20 && ((value & 0xE0) == 0x20 || value == 0x60)) {
    timerInService_ = false;
    if (tickPending_) cpu_->RequestStop();
  } else if (port == 0x21) {
    interruptMask_ = static_cast<std::uint8_t>(value);
    if (tickPending_ && !(interruptMask_ & 1)) cpu_->RequestStop();
  }
  // Everything else (timer programming, speaker, ...) is accepted and has no effect.
}

std::uint32_t Machine::OnPortRead(std::uint16_t port, int size) {
  if (Video::IsPort(port)) return video_.PortRead(port, size);
  switch (port) {
    case 0x21: return interruptMask_;
    case 0x40: {
      // Channel 0 counts down from 65536 once per tick; low and high bytes in turn.
      std::uint64_t mean = config_.tickInterval == 0 ? 1 : config_.tickInterval;
      std::uint64_t now = clock_.Now(cpu_->Executed());
      std::uint64_t left = clock_.TimerRunning() && clock_.NextTick() > now ? clock_.NextTick() - now : 0;
      auto count = static_cast<std::uint16_t>(std::min<std::uint64_t>(left * 65536 / mean, 0xFFFF));
      counterHighNext_ = !counterHighNext_;
      return counterHighNext_ ? (count & 0xFF) : (count >> 8);
    }
    default: return 0;
  }
}

void Machine::ProgramEnded(std::uint16_t returnCode) {
  ExecOutcome outcome;
  outcome.kind = ExecOutcome::Kind::Exited;
  outcome.returnCode = returnCode;
  ended_ = outcome;
  cpu_->RequestStop();
}

void Machine::EndWithFault(const std::string& message) {
  ExecOutcome outcome;
  outcome.kind = ExecOutcome::Kind::Fault;
  outcome.message = message;
  Say(message);
  ended_ = outcome;
}

void Machine::EndForInput() {
  ExecOutcome outcome;
  outcome.kind = ExecOutcome::Kind::InputEnded;
  ended_ = outcome;
  cpu_->RequestStop();
}

void Machine::AwaitKey() {
  // Back onto the trap: the service runs again when the wait is over.
  cpu_->Set(Reg::IP, static_cast<std::uint16_t>(cpu_->Get(Reg::IP) - 2));
  awaitingKey_ = true;
  if (console_.keys().IsTerminal()) idle_ = true;
  cpu_->RequestStop();
}

void Machine::PolledNoKey() {
  KeySource& keys = console_.keys();
  if (keys.IsTerminal()) {
    idle_ = true;
  } else if (console_.AtEnd() && ++pollsAfterEnd_ >= kPollsAfterInputEnd) {
    // Redirected input has ended and the program only asks whether a key is
    // there: it would ask until the runaway limit.
    EndForInput();
  }
}

std::chrono::steady_clock::time_point Machine::RealMoment(std::uint64_t at) const {
  double units = static_cast<double>(at - std::min(at, lastTickVirtual_));
  double seconds = units * kTickSeconds / static_cast<double>(config_.tickInterval);
  return lastTickReal_ +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

namespace {
// Milliseconds from now until `moment`, rounded up; 0 when it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point moment) {
  auto left = moment - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}
}  // namespace

void Machine::WaitForKey() {
  if (m2::ProgramBreakPending()) return;
  // What the program has written is on the screen before it waits.
  console_.ShowOutput(true);
  KeySource& keys = console_.keys();
  // Redirected input waits for its next byte whenever it comes: the run
  // does not depend on when. Without a timer there is no clock to follow.
  if (!keys.IsTerminal() || !clock_.TimerRunning()) {
    keys.WaitKey(-1);
    return;
  }
  // On a terminal the clock follows real time up to the next tick, and the
  // host idles meanwhile; a key or a Ctrl-C ends the wait sooner.
  std::uint64_t now = clock_.Now(cpu_->Executed());
  std::uint64_t next = clock_.NextTick();
  if (next <= now) return;
  std::chrono::steady_clock::time_point due = RealMoment(next);
  int wait = MillisecondsUntil(due);
  if (wait > 0) keys.WaitKey(wait);
  // The virtual time that has passed in real time, up to the tick.
  double passed = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastTickReal_).count();
  auto reached =
      lastTickVirtual_ + static_cast<std::uint64_t>(passed / kTickSeconds * static_cast<double>(config_.tickInterval));
  if (reached > now) clock_.Charge(std::min(reached, next) - now);
}

void Machine::FollowRealTime(std::uint64_t due) {
  KeySource& keys = console_.keys();
  if (idle_ && keys.IsTerminal()) {
    int wait = MillisecondsUntil(RealMoment(due));
    if (wait > 0 && !m2::ProgramBreakPending() && !console_.Holding()) keys.WaitKey(wait);
    idleInstructions_ += cpu_->Executed() - lastTickExecuted_;
  }
  idle_ = false;
  lastTickVirtual_ = due;
  lastTickReal_ = std::chrono::steady_clock::now();
  lastTickExecuted_ = cpu_->Executed();
}

void Machine::StopRun() {
  ExecOutcome outcome;
  outcome.kind = ExecOutcome::Kind::Stopped;
  ended_ = outcome;
  cpu_->RequestStop();
}

void Machine::Unsupported(const std::string& what) {
  if (!reportedUnsupported_.insert(what).second) return;
  Say("unsupported " + what);
}

void Machine::Notice(const std::string& text) {
  if (reportedNotices_.insert(text).second) Say(text);
}

void Machine::Say(const std::string& text) {
  if (config_.display != nullptr && config_.display->Showing() && ::isatty(::fileno(config_.errors)) == 1) {
    heldMessages_.push_back(text);
    return;
  }
  std::fflush(config_.output);
  std::fprintf(config_.errors, "--- %s\n", text.c_str());
  std::fflush(config_.errors);
}

void Machine::FinishScreen() {
  if (config_.display != nullptr) config_.display->Finish(video_);
  for (const std::string& text : heldMessages_) Say(text);
  heldMessages_.clear();
  if (!video_.GraphicsModeSet() && video_.GraphicsMemoryUsed())
    Notice("the program wrote to video memory at A000H; graphics are not shown");
}

void Machine::RunUntilEnd() {
  lastTickVirtual_ = clock_.Now(cpu_->Executed());
  lastTickReal_ = std::chrono::steady_clock::now();
  lastTickExecuted_ = cpu_->Executed();
  while (!ended_) {
    const std::uint64_t limit = config_.instructionLimit + idleInstructions_;
    bool interruptsOn = (cpu_->Get(Reg::FLAGS) & kInterruptFlag) != 0;
    if (tickPending_ && !timerInService_ && !(interruptMask_ & 1) && interruptsOn) {
      EnterInterrupt(0x08);
      tickPending_ = false;
      timerInService_ = true;
      ++ticks_;
      interruptsOn = false;
    }
    // Ctrl-C reaches the program as Ctrl-Break does: through the keyboard
    // interrupt (IRQ 1), whose BIOS handler calls INT 1BH.
    if (m2::TakeProgramBreak()) breakPending_ = true;
    if (breakPending_ && !(interruptMask_ & 2) && interruptsOn) {
      bios_.CtrlBreak();
      EnterInterrupt(0x1B);
      breakPending_ = false;
    }
    std::uint64_t executed = cpu_->Executed();
    std::uint64_t stopAt = std::min(limit, executed + kBreakCheckInstructions);
    if (breakPending_ && !(interruptMask_ & 2)) stopAt = std::min(stopAt, executed);
    if (tickPending_) {
      // Waiting for interrupts to be enabled again: look after every block.
      if (!timerInService_ && !(interruptMask_ & 1)) stopAt = std::min(stopAt, executed);
    } else if (clock_.TimerRunning()) {
      std::uint64_t due = clock_.NextTick() > clock_.Charged() ? clock_.NextTick() - clock_.Charged() : 0;
      stopAt = std::min(stopAt, due);
    }
    if (config_.display != nullptr) stopAt = std::min(stopAt, executed + kDisplayQuantum);
    RunResult run = cpu_->Run(stopAt);
    if (config_.display != nullptr) config_.display->Poll(video_);
    if (ended_) break;
    if (awaitingKey_) {
      awaitingKey_ = false;
      WaitForKey();
    }
    if (run.reason == StopReason::Fault) {
      EndWithFault(FaultText(run.fault, run.faultCs, run.faultIp));
      break;
    }
    if (run.reason == StopReason::Halted) {
      bool waitable = clock_.TimerRunning() && (cpu_->Get(Reg::FLAGS) & kInterruptFlag) && !(interruptMask_ & 1);
      if (!waitable) {
        EndWithFault(FaultText("halt with no interrupt to come", cpu_->Get(Reg::CS),
                               static_cast<std::uint16_t>(cpu_->Get(Reg::IP) - 1)));
        break;
      }
      std::uint64_t now = clock_.Now(cpu_->Executed());
      if (!tickPending_ && clock_.NextTick() > now) clock_.Charge(clock_.NextTick() - now);
      if (console_.keys().IsTerminal()) idle_ = true;  // waiting for an interrupt, as for a key
    }
    std::uint64_t now = clock_.Now(cpu_->Executed());
    if (clock_.TimerRunning() && now >= clock_.NextTick()) {
      FollowRealTime(clock_.NextTick());
      // One tick waits at a time; more fall due while it waits are lost, as on a PC.
      tickPending_ = true;
      while (clock_.NextTick() <= now) clock_.ScheduleNext();
    }
    // Running a block at a time (a tick waiting on interrupts that stay off)
    // can carry the count past the limit without stopping at it.
    // (Instructions found idle meanwhile raise the limit: the run goes on.)
    const std::uint64_t limitNow = config_.instructionLimit + idleInstructions_;
    if ((run.countReached && cpu_->StopPoint() == limit && limitNow == limit) || cpu_->Executed() >= limitNow) {
      char text[80];
      std::snprintf(text, sizeof text, "runaway program: no end after %llu instructions",
                    static_cast<unsigned long long>(config_.instructionLimit));
      EndWithFault(FaultText(text, cpu_->Get(Reg::CS), cpu_->Get(Reg::IP)));
      break;
    }
  }
}

ExecOutcome Machine::Exec(const ExecRequest& request) {
  if (running_) throw std::logic_error("the machine runs a program already");
  ended_.reset();
  std::uint16_t error = dos_.ExecFromHost(request, config_.environment);
  if (error != 0) {
    ExecOutcome outcome;
    outcome.kind = ExecOutcome::Kind::ExecFailed;
    outcome.dosError = error;
    return outcome;
  }
  running_ = true;
  // While the program runs, the first Ctrl-C is its Ctrl-Break.
  m2::ProgramBreakScope breaks;
  RunUntilEnd();
  running_ = false;
  std::fflush(config_.output);
  FinishScreen();
  std::fflush(config_.errors);
  return *ended_;
}

}  // namespace m2::pc
