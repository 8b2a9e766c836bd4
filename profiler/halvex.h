// halvex's launch: the command line, the search for the program and its
// debug file, the memory arrangement around EXEC, the two interrupt hooks
// (the start signal on INT 21H, the sampling on INT 08H) and the run of the
// program in the embedded PC.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/hostfs.h"
#include "common/keyboard.h"
#include "profiler/pc/machine.h"
#include "profiler/profiler.h"
#include "profiler/wholeprofile.h"

namespace m2::profiler {

inline constexpr std::string_view kBanner = "Halvex V2.0 ";
inline constexpr std::string_view kUsage = " usage: Halvex program [programArgs]";
inline constexpr std::string_view kNoExe = " --- cannot locate .EXE file";
inline constexpr std::string_view kNoDbg = " --- cannot locate .DBG file";
inline constexpr std::string_view kExecFailed = " --- exec failed";
inline constexpr std::string_view kNoProfile = " --- no profile done";
// The environment variable that names the file for the whole run's profile
// in the callgrind format.
inline constexpr std::string_view kCallgrindVariable = "HALVEX_CALLGRIND";

// The program arguments: each followed by one blank, cut at this length.
inline constexpr std::size_t kMaxArgumentText = 129;
// The characters of a command tail; a CR follows when there are fewer.
inline constexpr std::size_t kMaxTailCharacters = 128;

// The memory of the embedded PC as halvex holds it (see docs/halvex.md):
// the block DOS gives it at start, of which its own code, data and heap
// take the first kProfilerParagraphs; the reserve lies above.
inline constexpr std::uint16_t kProfilerParagraphs = 0x0600;
inline constexpr std::uint16_t kReserveParagraphs = 0x0080;
// DOS error of a refused resize: not enough memory.
inline constexpr std::uint16_t kResizeRefused = 8;

struct Reserve {
  std::uint16_t heapEnd = 0;     // where the block is cut for EXEC
  std::uint16_t remembered = 0;  // the heap end before the reserve
  bool made = false;
};

// The reserve: 128 paragraphs above the heap end when more than that lies
// between it and the top of the block; otherwise the whole block is kept.
Reserve MakeReserve(std::uint16_t heapEnd, std::uint16_t blockTop);

// The argument text: each argument followed by one blank, cut after 129
// characters.
std::string ProgramArguments(const std::vector<std::string>& arguments);
// The command tail for EXEC: a count byte n (at most 128), the n characters,
// and a CR when n is below 128.
std::vector<std::uint8_t> CommandTail(std::string_view arguments);

class Halvex {
 public:
  Halvex(TextOutput& out, KeyboardDevice& keyboard, std::vector<std::string> environment);
  ~Halvex();

  // The whole run; returns the exit code.
  int Run(const std::vector<std::string>& arguments);

 private:
  void DosHook(pc::HookContext& context);
  void StartProfile(std::uint16_t announcedEntrySegment);
  void StopProfile();
  void InstallTimerHook();
  void TimerHook(pc::HookContext& context);
  // The whole run's profile for HALVEX_CALLGRIND: the file named, checked
  // before the run; the profile started at the start signal; its file
  // written when the program has ended.
  void TakeCallgrindTarget();
  void StartWholeProfile(std::uint16_t announcedEntrySegment);
  void WriteWholeProfile();
  // A message on standard error about the whole run's profile.
  void WholeProfileMessage(const std::string& text);
  // EXEC of the program: the result word (below 8000H a DOS error; from
  // 8000H on, the program ran: 8000H + type * 256 + exit code).
  std::uint16_t Execute(const FoundFile& program, std::string_view arguments);
  void TakeMemoryBlock();

  TextOutput& out_;
  KeyboardDevice& keyboard_;
  std::vector<std::string> environment_;
  Profiler profiler_;
  std::unique_ptr<pc::KeySource> keys_;
  std::unique_ptr<pc::Machine> machine_;
  std::string dbgPath_;
  std::string command_;        // the program and its arguments, as typed
  std::string callgrindPath_;  // empty: no whole run's profile
  std::unique_ptr<WholeProfile> whole_;
  std::uint64_t tickInterval_ = 0;
  bool profiling_ = false;
  int timerHook_ = -1;
  // The profiler's memory block in the PC.
  std::uint16_t block_ = 0;
  std::uint16_t blockSize_ = 0;
  Reserve reserve_;
  std::uint16_t heapEnd_ = 0;
  // An error that ended the run inside a hook, to be raised after EXEC.
  std::exception_ptr stopped_;
};

// The program: returns the exit code, or throws ProgramExit.
int RunHalvex(TextOutput& out, KeyboardDevice& keyboard, const std::vector<std::string>& arguments,
              std::vector<std::string> environment);

}  // namespace m2::profiler
