/*
 * Drives the Unicorn engine over the machine's own memory buffer. The conventional, video, adapter
 * ROM and BIOS ranges are all mapped onto that buffer, so the engine and Memory see the same
 * bytes. Hooks pass interrupts, port I/O and unmapped fetches to CpuEvents. A block hook adds each
 * block's instruction count to executed_, and the count is cached per linear address in
 * blockCounts_. Run sets the stop point and clears the per-run flags, then starts the engine at
 * CS:IP and turns the engine's status into a RunResult. InvalidateCode must be called whenever
 * code bytes change outside the engine, so that neither stale translations nor stale counts
 * survive.
 */
#include "profiler/pc/cpu.h"

#include <unicorn/unicorn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "profiler/pc/engine_writes.h"

namespace m2::pc {
namespace {

int UnicornRegister(Reg reg) {
  switch (reg) {
    case Reg::AX: return UC_X86_REG_AX;
    case Reg::BX: return UC_X86_REG_BX;
    case Reg::CX: return UC_X86_REG_CX;
    case Reg::DX: return UC_X86_REG_DX;
    case Reg::SI: return UC_X86_REG_SI;
    case Reg::DI: return UC_X86_REG_DI;
    case Reg::BP: return UC_X86_REG_BP;
    case Reg::SP: return UC_X86_REG_SP;
    case Reg::CS: return UC_X86_REG_CS;
    case Reg::DS: return UC_X86_REG_DS;
    case Reg::ES: return UC_X86_REG_ES;
    case Reg::SS: return UC_X86_REG_SS;
    case Reg::IP: return UC_X86_REG_IP;
    case Reg::FLAGS: return UC_X86_REG_FLAGS;
  }
  // A register missing from the switch maps to the engine's invalid register.
  return UC_X86_REG_INVALID;
}

void Check(uc_err err, const char* what) {
  // Any engine error becomes an exception naming the step and the engine's message.
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("cpu engine: ") + what + ": " + uc_strerror(err));
}

}  // namespace

void CpuEngine::FreeDeleter::operator()(std::uint32_t* p) const { std::free(p); }

CpuEngine::CpuEngine(Memory& memory, CpuEvents& events)
    : memory_(memory),
      events_(events),
      blockCounts_(static_cast<std::uint32_t*>(std::calloc(kAddressSpace, sizeof(std::uint32_t)))),
      countsUsed_((kAddressSpace + kCountsChunk - 1) / kCountsChunk) {
  // Each address starts at zero, meaning no block is known there; countsUsed_ has one flag per
  // 1024 addresses, rounded up.
  if (!blockCounts_) throw std::bad_alloc();
  Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "open");
  // Once per process, before this thread runs a machine and on this engine
  // before its memory is mapped: whether stores really go straight to
  // memory (the machine tells the user if not).
  try {
    StoreShortcutProblem(uc_);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the engine is closed here by hand.
    uc_close(uc_);
    throw;
  }
  std::uint8_t* base = memory_.data();
  // Mapping by pointer makes guest stores land directly in memory_'s buffer.
  Check(uc_mem_map_ptr(uc_, 0, kConventionalTop, UC_PROT_ALL, base), "map conventional memory");
  Check(uc_mem_map_ptr(uc_, kVideoBase, kVideoSize, UC_PROT_READ | UC_PROT_WRITE, base + kVideoBase), "map video");
  Check(uc_mem_map_ptr(uc_, kAdapterRomBase, kAdapterRomSize, UC_PROT_READ, base + kAdapterRomBase),
        "map the adapter ROM area");
  Check(uc_mem_map_ptr(uc_, kBiosBase, kBiosSize, UC_PROT_READ | UC_PROT_EXEC, base + kBiosBase), "map bios");
  try {
    WatchCodePages(uc_, kConventionalTop, base);
  } catch (...) {
    uc_close(uc_);
    throw;
  }
  // Every hook is in place before the first instruction is translated.
  uc_hook hook;
  // A begin of 1 with an end of 0 asks the engine to hook every address.
  Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&CpuEngine::BlockHook), this, 1, 0),
        "block hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&CpuEngine::InterruptHook), this, 1, 0),
        "interrupt hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&CpuEngine::OutHook), this, 1, 0, UC_X86_INS_OUT),
        "out hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&CpuEngine::InHook), this, 1, 0, UC_X86_INS_IN),
        "in hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_FETCH_UNMAPPED, reinterpret_cast<void*>(&CpuEngine::UnmappedHook), this, 1,
                    0),
        "unmapped hook");
}

CpuEngine::~CpuEngine() {
  if (uc_ != nullptr) {
    ForgetCodePages(uc_);
    uc_close(uc_);
  }
}

std::uint16_t CpuEngine::Get(Reg reg) const {
  std::uint64_t value = 0;
  // The engine fills a 64-bit value, and only its low 16 bits are returned.
  uc_reg_read(uc_, UnicornRegister(reg), &value);
  return static_cast<std::uint16_t>(value);
}

void CpuEngine::Set(Reg reg, std::uint16_t value) {
  std::uint64_t wide = value;
  if (reg == Reg::IP) {
    // EIP, so that no stale upper half survives.
    uc_reg_write(uc_, UC_X86_REG_EIP, &wide);
    return;
  }
  uc_reg_write(uc_, UnicornRegister(reg), &wide);
}

std::uint32_t CpuEngine::BlockInstructions(std::uint64_t address, std::uint32_t size) {
  if (std::uint32_t known = KnownCount(address, size)) return known;
  std::uint32_t* entry = address < kAddressSpace ? &blockCounts_[address] : nullptr;
  // A block not seen before has just been translated: its pages hold code.
  NoteCode(uc_, address, size);
  uc_tb tb{};
  std::uint32_t count = 1;
  // Takes the engine's count only when its cached block has the same size; otherwise the count is
  // 1.
  if (uc_ctl_request_cache(uc_, address, &tb) == UC_ERR_OK && tb.size == size && tb.icount != 0) count = tb.icount;
  if (entry != nullptr && size < 0x10000) {
    *entry = (size << 16) | count;
    countsUsed_[address / kCountsChunk] = true;
  }
  return count;
}

void CpuEngine::BlockHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self) {
  // Called for every block run: the common case (a block seen before, inside
  // the count) is kept free of calls, so that it needs no stack frame.
  auto* cpu = static_cast<CpuEngine*>(self);
  if (std::uint32_t known = cpu->KnownCount(address, size)) {
    std::uint64_t next = cpu->executed_ + known;
    // A known block that would pass stopAt_ falls through to CountBlock, which decides whether to
    // stop.
    if (next <= cpu->stopAt_) {
      cpu->executed_ = next;
      return;
    }
  }
  cpu->CountBlock(uc, address, size);
}

void CpuEngine::CountBlock(uc_struct* uc, std::uint64_t address, std::uint32_t size) {
  std::uint32_t count = BlockInstructions(address, size);
  // The run's first block always runs, whatever the count (so that a block
  // longer than what is left cannot hold the machine still); it is the
  // first while nothing was counted since the run began.
  if (executed_ != runStart_ && executed_ + count > stopAt_) {
    // The block has not run yet: stop in front of it.
    stopRequested_ = true;
    countReached_ = true;
    uc_emu_stop(uc);
    return;
  }
  executed_ += count;
}

void CpuEngine::InterruptHook(uc_struct*, std::uint32_t number, void* self) {
  auto* cpu = static_cast<CpuEngine*>(self);
  cpu->events_.OnInterrupt(static_cast<std::uint8_t>(number));
}

void CpuEngine::OutHook(uc_struct*, std::uint32_t port, int size, std::uint32_t value, void* self) {
  static_cast<CpuEngine*>(self)->events_.OnPortWrite(static_cast<std::uint16_t>(port), value, size);
}

std::uint32_t CpuEngine::InHook(uc_struct*, std::uint32_t port, int size, void* self) {
  return static_cast<CpuEngine*>(self)->events_.OnPortRead(static_cast<std::uint16_t>(port), size);
}

bool CpuEngine::UnmappedHook(uc_struct*, int type, std::uint64_t address, int, std::int64_t, void* self) {
  auto* cpu = static_cast<CpuEngine*>(self);
  if (!cpu->unmappedSeen_) {
    cpu->unmappedSeen_ = true;
    cpu->unmappedAddress_ = address;
    cpu->unmappedType_ = type;
  }
  // Only the first unmapped address of a run is kept; returning false lets the engine report the
  // fault.
  return false;
}

void CpuEngine::RequestStop() {
  stopRequested_ = true;
  uc_emu_stop(uc_);
}

void CpuEngine::InvalidateCode(std::uint32_t begin, std::uint32_t end) {
  // Clamps the end to the address space; an empty or inverted range does nothing.
  if (end > kAddressSpace) end = kAddressSpace;
  if (begin >= end) return;
  uc_ctl_remove_cache(uc_, std::uint64_t{begin}, std::uint64_t{end});
  for (std::uint32_t chunk = begin / kCountsChunk; chunk * kCountsChunk < end; ++chunk) {
    // Chunks that never held a count are skipped, so their zeroed pages are never touched.
    if (!countsUsed_[chunk]) continue;
    std::uint32_t from = std::max(begin, chunk * kCountsChunk);
    std::uint32_t to = std::min(end, (chunk + 1) * kCountsChunk);
    std::memset(blockCounts_.get() + from, 0, std::size_t{to - from} * sizeof(std::uint32_t));
  }
}

std::uint64_t CpuEngine::PlainStoreEntries() const { return m2::pc::PlainStoreEntries(uc_); }
std::uint64_t CpuEngine::StoresBesideCode() const { return m2::pc::StoresBesideCode(uc_); }

RunResult CpuEngine::Run(std::uint64_t stopAt) {
  stopAt_ = stopAt;
  runStart_ = executed_;
  stopRequested_ = false;
  countReached_ = false;
  unmappedSeen_ = false;
  std::uint16_t cs = Get(Reg::CS);
  std::uint16_t ip = Get(Reg::IP);
  uc_struct* outer = EnterGuest(uc_);
  // The end address 0xFFFFFFFF is never reached in practice, so the run ends only by a stop, a HLT
  // or a fault.
  uc_err err = uc_emu_start(uc_, Linear(cs, ip), 0xFFFFFFFFull, 0, 0);
  LeaveGuest(outer);
  RunResult result;
  std::uint16_t nowCs = Get(Reg::CS);
  std::uint16_t nowIp = Get(Reg::IP);
  if (err == UC_ERR_OK) {
    result.countReached = countReached_;
    // A requested stop, or a reached count, returns with the default reason Stopped.
    if (stopRequested_) return result;
    // The engine ends a run by itself only after a HLT.
    result.reason = StopReason::Halted;
    return result;
  }
  result.reason = StopReason::Fault;
  result.faultCs = nowCs;
  result.faultIp = nowIp;
  switch (err) {
    case UC_ERR_INSN_INVALID: result.fault = "invalid instruction"; break;
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
      result.fault = "jump into unmapped memory";
      // Rebuilds the IP of the jump target from the recorded linear address: with CS 1000H and
      // address 1FFF0H, IP is FFF0H.
      if (unmappedSeen_) result.faultIp = static_cast<std::uint16_t>(unmappedAddress_ - (std::uint64_t{nowCs} << 4));
      break;
    case UC_ERR_READ_UNMAPPED: result.fault = "read from unmapped memory"; break;
    case UC_ERR_WRITE_UNMAPPED: result.fault = "write to unmapped memory"; break;
    case UC_ERR_WRITE_PROT: result.fault = "write to read-only memory"; break;
    default: result.fault = std::string("cpu fault (") + uc_strerror(err) + ")"; break;
  }
  return result;
}

}  // namespace m2::pc
