// What the built-in services (DOS and the BIOS) see of the machine: the CPU's
// registers, guest memory, DOS's memory blocks, the drive, the console, and
// the run as far as a service may end it or charge it time. They reach
// nothing else of the machine; the machine gives each the same context.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "profiler/pc/arena.h"
#include "profiler/pc/cpu.h"
#include "profiler/pc/drive.h"
#include "profiler/pc/keyboard.h"
#include "profiler/pc/memory.h"
#include "profiler/pc/video.h"

namespace m2::pc {

// The console: the host streams and the keyboard, with the one key that
// INT 16H function 01H reads ahead and holds for the next read. When a
// display shows the screen, console output goes through the BIOS's teletype
// onto the screen, as DOS's console device writes it.
class Console {
 public:
  Console(std::FILE* output, std::FILE* errors, KeySource& keys, Video& video, Display* display);

  std::FILE* output() const { return output_; }
  std::FILE* errors() const { return errors_; }
  KeySource& keys() { return keys_; }
  // The screen is shown (on the host's terminal): the console is on it.
  bool ScreenShown() const { return display_ != nullptr; }
  // Console output (`toErrors`: standard error's). On the shown screen, the
  // error stream's too when it is the same terminal.
  void Write(bool toErrors, const std::uint8_t* data, std::size_t count);

  // The next key, the held one first; waits for it. Nothing when the input ended.
  std::optional<Key> TakeKey();
  // Is a key there? From a terminal this never waits; redirected input is
  // taken by what it holds, not by when it comes, so this waits for the next
  // key or the end (or a Ctrl-C for the program).
  bool KeyReady();
  // The input has ended and every key of it has been taken.
  bool AtEnd();
  // Ctrl-Break as the BIOS keyboard handler gives it: the keys waiting are
  // dropped and the key 0000H takes their place. DOS drops that key when it
  // handles the break.
  void BreakKey() { held_ = Key{0, 0}; }
  void DropBreakKey() {
    if (held_ && held_->character == 0 && held_->scanCode == 0) held_.reset();
  }
  // The next key without taking it: read ahead and held. Nothing when none is there.
  std::optional<Key> PeekKey();
  bool Holding() const { return held_.has_value(); }
  // Before the program waits or looks for a key: what it wrote is shown
  // (drawn at once when it waits).
  void ShowOutput(bool waiting);

 private:
  std::FILE* output_;
  std::FILE* errors_;
  KeySource& keys_;
  Video& video_;
  Display* display_;
  bool errorsOnScreen_;
  std::optional<Key> held_;
};

// The run as the services may change it; the machine provides it.
class RunControl {
 public:
  virtual ~RunControl() = default;
  // A service's cost on the virtual clock; a tick now due is taken before the service returns.
  virtual void Charge(std::uint64_t units) = 0;
  // The program EXECed from the host has ended with what function 4DH gives.
  virtual void ProgramEnded(std::uint16_t returnCode) = 0;
  // The input ended while a key was awaited: the run ends as on Ctrl-Break.
  virtual void EndForInput() = 0;
  // A service must wait for a key that is not there yet: it is run again
  // (from its trap, with the registers as they are) once the machine has
  // waited for a key, the next tick, or a Ctrl-C. The service changes no
  // register before it asks.
  virtual void AwaitKey() = 0;
  // The service that asked to wait is returning.
  virtual bool Waiting() const = 0;
  // A keyboard poll found no key.
  virtual void PolledNoKey() = 0;
  virtual bool Ended() const = 0;
  // Names a service the PC does not provide, once per name, on the error stream.
  virtual void Unsupported(const std::string& what) = 0;
  // Says something about the run once ("--- " and the text) on the error stream.
  virtual void Notice(const std::string& text) = 0;
};

class ServiceContext {
 public:
  ServiceContext(CpuEngine& cpu, Memory& memory, MemoryArena& arena, DosDrive& drive, Console& console, Video& video,
                 RunControl& run)
      : cpu_(cpu), memory_(memory), arena_(arena), drive_(drive), console_(console), video_(video), run_(run) {}

  // The registers of the service's caller (CS:IP are the service stub's).
  std::uint16_t Get(Reg reg) const { return cpu_.Get(reg); }
  void Set(Reg reg, std::uint16_t value) { cpu_.Set(reg, value); }
  // The stacked FLAGS of the service being run, as the caller will get them back.
  void SetCallerFlag(std::uint16_t flag, bool on);

  Memory& memory() const { return memory_; }
  // Guest memory in [begin, end) was replaced (a program loaded, a file read
  // into it): code translated from it is forgotten.
  void CodeReplaced(std::uint32_t begin, std::uint32_t end) { cpu_.InvalidateCode(begin, end); }
  MemoryArena& arena() const { return arena_; }
  DosDrive& drive() const { return drive_; }
  Console& console() const { return console_; }
  Video& video() const { return video_; }

  void Charge(std::uint64_t units) { run_.Charge(units); }
  void ProgramEnded(std::uint16_t returnCode) { run_.ProgramEnded(returnCode); }
  void EndForInput() { run_.EndForInput(); }
  void AwaitKey() { run_.AwaitKey(); }
  bool Waiting() const { return run_.Waiting(); }
  void PolledNoKey() { run_.PolledNoKey(); }
  bool Ended() const { return run_.Ended(); }
  void Unsupported(const std::string& what) { run_.Unsupported(what); }
  void Notice(const std::string& text) { run_.Notice(text); }

 private:
  CpuEngine& cpu_;
  Memory& memory_;
  MemoryArena& arena_;
  DosDrive& drive_;
  Console& console_;
  Video& video_;
  RunControl& run_;
};

}  // namespace m2::pc
