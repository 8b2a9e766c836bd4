// The CPU: the Unicorn engine in 16-bit mode over the PC's memory. It counts
// the instructions it executes one translated block at a time (the block's
// instruction count is asked of the engine once and kept), which keeps the
// emulation fast and every count exactly repeatable: a run stops before the
// first block that would take the count past the point asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "profiler/pc/memory.h"

struct uc_struct;

namespace m2::pc {

enum class Reg { AX, BX, CX, DX, SI, DI, BP, SP, CS, DS, ES, SS, IP, FLAGS };

inline constexpr std::uint16_t kCarryFlag = 0x0001;
inline constexpr std::uint16_t kZeroFlag = 0x0040;
inline constexpr std::uint16_t kTrapFlag = 0x0100;
inline constexpr std::uint16_t kInterruptFlag = 0x0200;

// What the CPU reports to the machine while it runs.
class CpuEvents {
 public:
  virtual ~CpuEvents() = default;
  // An INT instruction or a CPU exception; CS:IP is already past an INT.
  virtual void OnInterrupt(std::uint8_t number) = 0;
  virtual void OnPortWrite(std::uint16_t port, std::uint32_t value, int size) = 0;
  virtual std::uint32_t OnPortRead(std::uint16_t port, int size) = 0;
};

enum class StopReason {
  Stopped,  // the count was reached or a stop was asked for
  Halted,   // a HLT instruction
  Fault,
};

struct RunResult {
  StopReason reason = StopReason::Stopped;
  std::string fault;  // what went wrong, for a Fault
  std::uint16_t faultCs = 0, faultIp = 0;
  bool countReached = false;  // stopped because the count would have passed the point asked for
};

class CpuEngine {
 public:
  CpuEngine(Memory& memory, CpuEvents& events);
  ~CpuEngine();
  CpuEngine(const CpuEngine&) = delete;
  CpuEngine& operator=(const CpuEngine&) = delete;

  std::uint16_t Get(Reg reg) const;
  void Set(Reg reg, std::uint16_t value);

  // Runs from CS:IP until the executed count would pass `stopAt`, a stop is
  // asked for, a HLT or a fault. At least one block runs.
  RunResult Run(std::uint64_t stopAt);
  // From inside a callback: end the current run before the next block.
  void RequestStop();
  // Lowers the point at which the current run stops (from inside a callback).
  void StopAtMost(std::uint64_t stopAt) {
    if (stopAt < stopAt_) stopAt_ = stopAt;
  }
  std::uint64_t Executed() const { return executed_; }
  // Where the last run was to stop, after any StopAtMost.
  std::uint64_t StopPoint() const { return stopAt_; }

  // Code in [begin, end) was replaced behind the CPU's back (a program was
  // loaded, a file read into memory): forget what was translated from it.
  void InvalidateCode(std::uint32_t begin, std::uint32_t end);
  // TLB entries made so far for stores straight to memory (pages that never
  // held code); always 0 with an engine whose store path is not known.
  std::uint64_t PlainStoreEntries() const;
  // Stores to pages that hold code, at bytes that hold none, made straight
  // into memory; always 0 with an engine whose store path is not known.
  std::uint64_t StoresBesideCode() const;

 private:
  static void BlockHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void InterruptHook(uc_struct* uc, std::uint32_t number, void* self);
  static void OutHook(uc_struct* uc, std::uint32_t port, int size, std::uint32_t value, void* self);
  static std::uint32_t InHook(uc_struct* uc, std::uint32_t port, int size, void* self);
  static bool UnmappedHook(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value, void* self);
  // The instruction count of a block of `size` bytes at `address` seen
  // before, or 0 for a block not seen (every block has at least one).
  std::uint32_t KnownCount(std::uint64_t address, std::uint32_t size) const {
    if (address >= kAddressSpace || size == 0) return 0;
    std::uint32_t entry = blockCounts_[address];
    return (entry >> 16) == size ? entry & 0xFFFF : 0;
  }
  [[gnu::noinline]] void CountBlock(uc_struct* uc, std::uint64_t address, std::uint32_t size);
  std::uint32_t BlockInstructions(std::uint64_t address, std::uint32_t size);

  Memory& memory_;
  CpuEvents& events_;
  uc_struct* uc_ = nullptr;
  std::uint64_t executed_ = 0;
  std::uint64_t stopAt_ = 0;
  std::uint64_t runStart_ = 0;  // executed_ when the run began
  bool stopRequested_ = false;
  bool countReached_ = false;
  bool unmappedSeen_ = false;
  std::uint64_t unmappedAddress_ = 0;
  int unmappedType_ = 0;
  // Per linear address: the size (high half) and instruction count (low
  // half) of the block last translated there. Taken zeroed from the system,
  // so that only the pages code runs in are ever touched; a program load
  // clears hundreds of kilobytes of addresses, so clearing skips the parts
  // that never held a count (`countsUsed_`, one flag per kCountsChunk
  // addresses) rather than bring their pages in.
  struct FreeDeleter {
    void operator()(std::uint32_t* p) const;
  };
  std::unique_ptr<std::uint32_t[], FreeDeleter> blockCounts_;
  static constexpr std::uint32_t kCountsChunk = 1024;
  std::vector<bool> countsUsed_;
};

}  // namespace m2::pc
