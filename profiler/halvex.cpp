#include "profiler/halvex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/banner.h"
#include "common/files.h"
#include "common/program.h"
#include "common/termination.h"
#include "profiler/pc/dos.h"

namespace m2::profiler {

Reserve MakeReserve(std::uint16_t heapEnd, std::uint16_t blockTop) {
  Reserve reserve;
  if (blockTop > heapEnd && blockTop - heapEnd > kReserveParagraphs) {
    reserve.made = true;
    reserve.remembered = heapEnd;
    reserve.heapEnd = static_cast<std::uint16_t>(heapEnd + kReserveParagraphs);
  } else {
    reserve.heapEnd = blockTop;  // nothing is released: EXEC will find no room
  }
  return reserve;
}

std::string ProgramArguments(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    text += argument;
    text += ' ';
    if (text.size() >= kMaxArgumentText) break;
  }
  if (text.size() > kMaxArgumentText) text.resize(kMaxArgumentText);
  return text;
}

std::vector<std::uint8_t> CommandTail(std::string_view arguments) {
  std::size_t n = std::min(arguments.size(), kMaxTailCharacters);
  std::vector<std::uint8_t> tail;
  tail.reserve(n + 2);
  tail.push_back(static_cast<std::uint8_t>(n));
  tail.insert(tail.end(), arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(n));
  if (n < kMaxTailCharacters) tail.push_back(0x0D);
  return tail;
}

namespace {

// The name under which the program sees itself: its place on drive C:
// when it lies in the folder halvex runs in, else C:\ and its file name.
std::string DosNameOf(const std::string& hostPath) {
  std::error_code error;
  std::filesystem::path relative = std::filesystem::relative(std::filesystem::weakly_canonical(hostPath, error),
                                                             std::filesystem::current_path(error), error);
  if (error || relative.empty() || relative.is_absolute() || *relative.begin() == "..") return {};
  std::string name = "C:";
  for (const std::filesystem::path& part : relative) name += "\\" + DosKey(part.string());
  return name;
}

}  // namespace

Halvex::Halvex(TextOutput& out, KeyboardDevice& keyboard, std::vector<std::string> environment)
    : out_(out), keyboard_(keyboard), environment_(std::move(environment)), profiler_(out, keyboard) {}

Halvex::~Halvex() = default;

int Halvex::Run(const std::vector<std::string>& arguments) {
  out_.WriteString(kBanner);
  out_.WriteString(kRightsNotice);
  out_.WriteLn();
  profiling_ = false;

  // The shell has split the command line: each argument is taken as typed,
  // the program's name never split at "/", none of them dropped.
  if (arguments.empty() || arguments.front().empty()) {
    out_.WriteString(kUsage);
    out_.WriteLn();
    return 1;
  }
  const std::string& programName = arguments.front();
  std::string programArguments = ProgramArguments(std::vector<std::string>(arguments.begin() + 1, arguments.end()));

  pc::MachineConfig config;
  if (std::optional<std::string> problem = pc::ApplyEnvironmentSettings(config)) {
    out_.WriteString(" --- ");
    out_.WriteString(*problem);
    out_.WriteLn();
    return 0;
  }
  std::optional<FoundFile> exe = FindOnPath(programName + ".EXE", "PATH");
  if (!exe) {
    out_.WriteString(kNoExe);
    return 0;
  }
  std::optional<FoundFile> dbg = FindOnPath(programName + ".DBG", "PATH");
  if (!dbg) {
    out_.WriteString(kNoDbg);
    return 0;
  }
  dbgPath_ = dbg->hostPath;
  command_ = programName;
  for (auto it = arguments.begin() + 1; it != arguments.end(); ++it) command_ += " " + *it;
  tickInterval_ = config.tickInterval;
  TakeCallgrindTarget();

  keys_ = std::make_unique<pc::KeyboardKeySource>(keyboard_);
  config.keys = keys_.get();
  config.environment = environment_;
  config.output = out_.Console();
  if (config.showScreen && ::isatty(::fileno(out_.Console())) == 1) {
    screen_ = std::make_unique<pc::TerminalScreen>(out_.Console());
    config.display = screen_.get();
  }
  machine_ = std::make_unique<pc::Machine>(config);
  TakeMemoryBlock();

  machine_->HookInterrupt(0x21, [this](pc::HookContext& context) { DosHook(context); });
  reserve_ = MakeReserve(heapEnd_, static_cast<std::uint16_t>(block_ + blockSize_));
  heapEnd_ = reserve_.heapEnd;

  std::uint16_t result = Execute(*exe, programArguments);
  // The whole run's profile is on the disk before the report is asked for.
  if (!callgrindPath_.empty()) WriteWholeProfile();
  if (profiling_) {
    StopProfile();
  } else if (result < 0x8000) {
    out_.WriteString(kExecFailed);
  } else {
    out_.WriteString(kNoProfile);
  }
  return 0;
}

void Halvex::TakeMemoryBlock() {
  // As DOS starts a program: the largest free block is the profiler's.
  pc::MemoryArena& arena = machine_->arena();
  blockSize_ = arena.Largest();
  block_ = arena.Allocate(blockSize_, pc::kHostPspSegment).segment;
  heapEnd_ = static_cast<std::uint16_t>(block_ + std::min(kProfilerParagraphs, blockSize_));
}

std::uint16_t Halvex::Execute(const FoundFile& program, std::string_view arguments) {
  pc::MemoryArena& arena = machine_->arena();
  if (arena.Resize(block_, static_cast<std::uint16_t>(heapEnd_ - block_)).error != 0) return kResizeRefused;

  pc::ExecRequest request;
  request.hostPath = program.hostPath;
  request.dosName = DosNameOf(program.hostPath);
  request.commandTailBlock = CommandTail(arguments);
  out_.Flush();
  pc::ExecOutcome outcome = machine_->Exec(request);
  out_.Flush();

  std::uint16_t result = 0;
  switch (outcome.kind) {
    case pc::ExecOutcome::Kind::Exited: result = static_cast<std::uint16_t>(0x8000 | outcome.returnCode); break;
    case pc::ExecOutcome::Kind::ExecFailed: result = outcome.dosError; break;
    // A fault ends the program as an error of its own would: it ran.
    case pc::ExecOutcome::Kind::Fault: result = 0x8000; break;
    // The input ended while the program waited for it: as Ctrl-Break.
    case pc::ExecOutcome::Kind::InputEnded: result = 0x8100; break;
    case pc::ExecOutcome::Kind::Stopped:
      if (stopped_) std::rethrow_exception(std::exchange(stopped_, nullptr));
      result = 0x8000;
      break;
  }
  arena.Resize(block_, blockSize_);
  return result;
}

void Halvex::DosHook(pc::HookContext& context) {
  if ((context.Get(pc::Reg::AX) >> 8) != 0x30) return;  // passed on unchanged
  // The first get-version call is the start signal: DX holds the entry
  // segment as loaded. The hook acts only once.
  std::uint16_t announced = context.Get(pc::Reg::DX);
  context.Unhook();
  if (reserve_.made) heapEnd_ = reserve_.remembered;  // the reserve serves the selection
  // Ctrl-C in halvex's own dialogue ends halvex, not the program.
  ToolBreakScope dialogue;
  try {
    StartProfile(announced);
  } catch (const AbandonProfile& abandon) {
    out_.WriteString(" --- ");
    out_.WriteString(abandon.message);
    out_.WriteLn();
  } catch (const dbg::DbgReadError& fault) {
    out_.WriteString(" --- ");
    out_.WriteString(fault.what());
    out_.WriteLn();
  } catch (...) {
    // Nothing may unwind through the CPU engine: the run stops here and
    // the error goes on once EXEC has returned.
    stopped_ = std::current_exception();
    machine_->StopRun();
  }
  // The whole run's profile does not depend on what was selected, nor on
  // whether anything was.
  if (!callgrindPath_.empty() && !stopped_) StartWholeProfile(announced);
  out_.Flush();
  // The call goes on to DOS, and the program gets the version as usual.
}

void Halvex::StartProfile(std::uint16_t announcedEntrySegment) {
  profiler_.ReadSelection(dbgPath_, announcedEntrySegment);
  InstallTimerHook();
  profiling_ = true;
}

void Halvex::InstallTimerHook() {
  if (timerHook_ >= 0) return;
  timerHook_ = machine_->HookInterrupt(0x08, [this](pc::HookContext& context) { TimerHook(context); });
}

void Halvex::TimerHook(pc::HookContext& context) {
  if (profiling_) profiler_.CountTick(context.InterruptedCs(), context.InterruptedIp());
  if (whole_) {
    // The tick's own frame (IP, CS, FLAGS) lies at SS:SP.
    TickRegisters registers;
    registers.cs = context.InterruptedCs();
    registers.ip = context.InterruptedIp();
    registers.ss = context.Get(pc::Reg::SS);
    registers.sp = static_cast<std::uint16_t>(context.Get(pc::Reg::SP) + 6);
    registers.bp = context.Get(pc::Reg::BP);
    whole_->Sample(registers, context.machine().memory());
  }
}

void Halvex::WholeProfileMessage(const std::string& text) {
  out_.Flush();
  std::fprintf(stderr, "--- %s: %s\n", std::string(kCallgrindVariable).c_str(), text.c_str());
  std::fflush(stderr);
}

void Halvex::TakeCallgrindTarget() {
  const std::string prefix = std::string(kCallgrindVariable) + "=";
  std::string value;
  for (const std::string& entry : environment_)
    if (entry.compare(0, prefix.size(), prefix) == 0) value = entry.substr(prefix.size());
  if (value.empty()) return;  // not set, or set to nothing: no such profile
  // A bad place is said now, before the run, and costs only this profile.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(value, error);
  std::string path = error ? value : absolute.string();
  if (std::optional<std::string> problem = CheckWritablePath(path)) {
    WholeProfileMessage("cannot write " + value + ": " + *problem);
    return;
  }
  callgrindPath_ = path;
}

void Halvex::StartWholeProfile(std::uint16_t announcedEntrySegment) {
  std::string problem;
  try {
    File file = File::OpenRead(dbgPath_);
    if (!file.IsOpen()) throw WholeProfileError{std::string(kCannotOpenDbg)};
    dbg::DbgReader reader(std::move(file));
    auto whole = std::make_unique<WholeProfile>();
    whole->Read(reader);
    whole->Start(announcedEntrySegment, machine_->memory());
    whole_ = std::move(whole);
    InstallTimerHook();
    return;
  } catch (const WholeProfileError& failure) {
    problem = failure.message;
  } catch (const dbg::DbgReadError& fault) {
    problem = fault.what();
  } catch (const std::exception& failure) {
    problem = failure.what();
  }
  WholeProfileMessage(problem + "; no profile is written");
  callgrindPath_.clear();
}

void Halvex::WriteWholeProfile() {
  machine_->UnhookInterrupt(timerHook_);
  if (!whole_) {
    WholeProfileMessage("no profile was made; " + callgrindPath_ + " is not written");
    return;
  }
  CallgrindProfile profile = whole_->Collect();
  profile.command = command_;
  profile.descriptions.push_back("Timer: a tick every " + std::to_string(tickInterval_) +
                                 " guest instructions on average (HALVEX_TICK)");
  if (std::optional<std::string> problem = WriteFileWhole(callgrindPath_, FormatCallgrind(profile)))
    WholeProfileMessage("cannot write " + callgrindPath_ + ": " + *problem);
}

void Halvex::StopProfile() {
  machine_->UnhookInterrupt(timerHook_);
  try {
    profiler_.WriteReport();
  } catch (const ReportNotWritten&) {
    // An incomplete report never took the previous file's place.
    out_.WriteString(" --- ");
    out_.WriteString(kReportNotWritten);
    out_.WriteLn();
  }
}

int RunHalvex(TextOutput& out, KeyboardDevice& keyboard, const std::vector<std::string>& arguments,
              std::vector<std::string> environment) {
  Halvex halvex(out, keyboard, std::move(environment));
  return halvex.Run(arguments);
}

}  // namespace m2::profiler
