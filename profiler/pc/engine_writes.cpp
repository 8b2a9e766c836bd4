// The store shortcut for Unicorn 2.0.1 (see engine_writes.h). The engine is
// linked from its static archive with the linker's --wrap for eight of its
// internal functions: the engine's calls of NAME reach our __wrap_NAME, and
// ours go on to the engine's own through __real_NAME. Linked so, the
// program also starts without binding the engine's tens of thousands of
// symbols at run time.
#include "profiler/pc/engine_writes.h"

#include <unicorn/unicorn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

// The build takes this file only with the engine version it was written for.
static_assert(UC_API_MAJOR == M2_ENGINE_SHORTCUT_MAJOR && UC_API_MINOR == M2_ENGINE_SHORTCUT_MINOR &&
                  UC_API_PATCH == M2_ENGINE_SHORTCUT_PATCH,
              "the store shortcut is written for another version of the CPU engine");

// The engine's own functions: those behind our wrappers, and two of its TLB.
extern "C" {
void* __real_page_collection_lock_x86_64(uc_struct* uc, std::uint64_t start, std::uint64_t end);
void __real_page_collection_unlock_x86_64(void* pages);
void __real_tb_invalidate_phys_page_fast_x86_64(uc_struct* uc, void* pages, std::uint64_t start, int length,
                                                std::uintptr_t returnAddress);
void __real_tcg_tb_insert_x86_64(void* context, void* block);
void __real_tlb_set_page_with_attrs_x86_64(void* cpu, std::uint64_t address, std::uint64_t physical,
                                           std::uint32_t attributes, int protection, int mmuIndex, std::uint64_t size);
void __real_helper_ret_stb_mmu_x86_64(void* env, std::uint64_t address, std::uint8_t value, std::uint32_t access,
                                      std::uintptr_t returnAddress);
void __real_helper_le_stw_mmu_x86_64(void* env, std::uint64_t address, std::uint16_t value, std::uint32_t access,
                                     std::uintptr_t returnAddress);
void __real_helper_le_stl_mmu_x86_64(void* env, std::uint64_t address, std::uint32_t value, std::uint32_t access,
                                     std::uintptr_t returnAddress);
void tlb_set_dirty_x86_64(void* cpu, std::uint64_t address);
void tlb_flush_x86_64(void* cpu);
}

namespace m2::pc {
namespace {

constexpr unsigned kPageBits = 12;

struct Watched {
  uc_struct* uc;
  std::uint32_t pages;             // pages below the top of conventional memory
  std::uint8_t* memory;            // those bytes as the engine stores into them; null: not known
  std::vector<std::uint8_t> code;  // 1: the page held translated code at some time
  // One bit per byte below the top of conventional memory: the byte was
  // translated into a block at some time (set as the engine translates).
  std::vector<std::uint64_t> codeBytes;
  std::uint64_t translations = 0;  // blocks whose bytes were noted so
  void* cpu = nullptr;             // the engine's CPU state, once a page was entered in its TLB
  std::uint64_t plainEntries = 0;  // TLB entries made for stores straight to memory
  std::uint64_t plainLookups = 0;  // slow-path lookups on pages that never held code
  std::uint64_t besideCode = 0;    // stores beside code made straight into memory
};

// The state of the shortcut is per thread: the engine calls our functions on
// the thread that runs its guest code. Hence one machine per thread at most:
// `watched` is this thread's machine, `running` the engine whose guest code
// runs now, and `markPages` false only while a probe plays an engine whose
// calls do not reach ours.
thread_local Watched* watched = nullptr;
thread_local uc_struct* running = nullptr;
thread_local bool markPages = true;

Watched* Find(uc_struct* uc) { return watched != nullptr && watched->uc == uc ? watched : nullptr; }

constexpr int kPageWrite = 2;
// Where the engine's translated block keeps its linear start (a 64-bit
// word), its size in bytes (16 bits) and the two physical pages it lies on
// (64 bits each; the second is all ones when the block lies on one page).
constexpr std::size_t kBlockPc = 0, kBlockSize = 0x14, kBlockPages = 0x48;

// Whether the engine linked in is the version the program was compiled
// against, whose store path and TLB the shortcut knows.
bool EngineKnown() {
  static const bool known = [] {
    unsigned version = uc_version(nullptr, nullptr) >> 8;
    unsigned built = (UC_API_MAJOR << 16) | (UC_API_MINOR << 8) | UC_API_PATCH;
    return version == built;
  }();
  return known;
}

// What our page_collection_lock gives the engine in place of a collection
// of locked pages: the engine takes no page locks, so there is nothing to
// gather (the engine's later versions dropped the collection for that reason).
char noCollection;

// Whether stores to pages that hold code, at bytes that no block was
// translated from, may skip the engine's search for code: set once, when
// the start check saw the engine's translations reach NoteTranslation with
// the block's bytes where they are.
std::atomic<bool> codeBytesKnown{false};

void MarkCodeBytes(Watched& w, std::uint64_t begin, std::uint64_t end) {
  std::uint64_t top = std::uint64_t{w.pages} << kPageBits;
  if (end > top) end = top;
  for (std::uint64_t a = begin; a < end; ++a) w.codeBytes[a >> 6] |= std::uint64_t{1} << (a & 63);
}

// Whether any of the `length` bytes from `start` (on one page, 1 to 16 of
// them) was ever translated into a block; true for bytes not watched.
bool AnyCodeByte(const Watched& w, std::uint64_t start, int length) {
  std::uint64_t top = std::uint64_t{w.pages} << kPageBits;
  if (length <= 0 || length > 16 || start + static_cast<std::uint64_t>(length) > top) return true;
  std::uint64_t word = start >> 6;
  unsigned shift = start & 63;
  std::uint64_t bits = w.codeBytes[word] >> shift;
  if (shift != 0 && word + 1 < w.codeBytes.size()) bits |= w.codeBytes[word + 1] << (64 - shift);
  return (bits & ((std::uint64_t{1} << length) - 1)) != 0;
}

// A store by the guest code of the watched machine to a page that holds
// code, at bytes that hold none: made here, straight into memory, sparing
// the engine's slow path. False for every other store (a page without code
// is left to the engine, which enters it in its TLB for stores straight to
// memory).
template <typename T>
bool StoreBesideCode(std::uint64_t address, T value) {
  Watched* w = watched;
  if (w == nullptr || w->uc != running || w->memory == nullptr || !codeBytesKnown.load(std::memory_order_relaxed))
    return false;
  std::uint64_t page = address >> kPageBits;
  if (page >= w->pages || ((address + sizeof(T) - 1) >> kPageBits) != page || w->code[page] == 0 ||
      AnyCodeByte(*w, address, sizeof(T)))
    return false;
  std::memcpy(w->memory + address, &value, sizeof(T));
  ++w->besideCode;
  return true;
}

// A block the engine has just translated and entered in its tables: its
// bytes on each of its pages, as the engine itself finds them.
void NoteTranslation(const void* block) {
  Watched* w = watched;  // the thread's one machine, which translates here
  if (w == nullptr) return;
  const auto* raw = static_cast<const unsigned char*>(block);
  std::uint64_t pc = 0, pages[2] = {0, 0};
  std::uint16_t size = 0;
  std::memcpy(&pc, raw + kBlockPc, sizeof pc);
  std::memcpy(&size, raw + kBlockSize, sizeof size);
  std::memcpy(pages, raw + kBlockPages, sizeof pages);
  constexpr std::uint64_t kOffset = (std::uint64_t{1} << kPageBits) - 1;
  std::uint64_t begin = pages[0] + (pc & kOffset);
  std::uint64_t firstEnd = pages[0] + kOffset + 1;
  MarkCodeBytes(*w, begin, begin + size < firstEnd ? begin + size : firstEnd);
  if (pages[1] != ~std::uint64_t{0}) MarkCodeBytes(*w, pages[1], pages[1] + ((pc + size) & kOffset));
  ++w->translations;
}

}  // namespace

void WatchCodePages(uc_struct* uc, std::uint32_t conventionalTop, std::uint8_t* memory) {
  if (watched != nullptr) throw std::logic_error("one machine per thread at most");
  std::uint32_t pages = conventionalTop >> kPageBits;
  watched = new Watched{uc, pages, memory, std::vector<std::uint8_t>(pages, 0),
                        std::vector<std::uint64_t>((std::size_t{pages} << kPageBits) / 64, 0)};
}

void ForgetCodePages(uc_struct* uc) {
  if (running == uc) running = nullptr;
  if (Watched* w = Find(uc)) {
    delete w;
    watched = nullptr;
  }
}

uc_struct* EnterGuest(uc_struct* uc) {
  uc_struct* before = running;
  running = uc;
  return before;
}

void LeaveGuest(uc_struct* before) { running = before; }

void NoteCode(uc_struct* uc, std::uint64_t address, std::uint32_t size) {
  Watched* w = Find(uc);
  if (w == nullptr) return;
  std::uint64_t last = (address + (size > 0 ? size - 1 : 0)) >> kPageBits;
  bool newCodePage = false;
  for (std::uint64_t page = address >> kPageBits; page <= last && page < w->pages; ++page) {
    newCodePage = newCodePage || w->code[page] == 0;
    w->code[page] = 1;
  }
  // The TLB may let stores reach this page directly: from now on they must
  // look for code to throw away, so its entries are made again.
  // (The CPU is known only where entries were made so.)
  if (newCodePage && w->cpu != nullptr) tlb_flush_x86_64(w->cpu);
}

bool StoresGoStraight() { return EngineKnown(); }

std::uint64_t PlainStoreEntries(uc_struct* uc) {
  const Watched* w = Find(uc);
  return w == nullptr ? 0 : w->plainEntries;
}

std::uint64_t StoresBesideCode(uc_struct* uc) {
  const Watched* w = Find(uc);
  return w == nullptr ? 0 : w->besideCode;
}

namespace {

struct ProbeResult {
  bool straight = false;   // the store to the data page went straight to memory
  bool codeBytes = false;  // the engine's translation reached NoteTranslation, its bytes where they are
};

// The probe runs on `uc`, an engine with nothing mapped yet, and leaves it
// so: its memory unmapped, its translations and TLB entries gone.
ProbeResult Probe(uc_engine* uc, bool mark) {
  ProbeResult result;
  if (!EngineKnown()) return result;
  if (watched != nullptr) throw std::logic_error("the store probe runs on a thread that runs a machine");
  // A page of code, and a page of data after it: MOV BYTE [1000H],1; MOV [1002H],AX.
  constexpr std::uint32_t kTop = 0x2000;
  const std::uint8_t code[] = {0xC6, 0x06, 0x00, 0x10, 0x01, 0xA3, 0x02, 0x10};
  if (uc_mem_map(uc, 0, kTop, UC_PROT_ALL) != UC_ERR_OK) return result;
  if (uc_mem_write(uc, 0, code, sizeof code) == UC_ERR_OK) {
    WatchCodePages(uc, kTop, nullptr);
    NoteCode(uc, 0, sizeof code);
    markPages = mark;
    uc_struct* outer = EnterGuest(uc);
    uc_err err = uc_emu_start(uc, 0, sizeof code, 0, 0);
    LeaveGuest(outer);
    markPages = true;
    std::uint8_t stored = 0;
    uc_mem_read(uc, 0x1000, &stored, 1);
    result.straight = err == UC_ERR_OK && stored == 1 && watched->plainEntries > 0 && watched->plainLookups == 0;
    // The block at 0 was noted with its bytes, and no other bytes were:
    // the engine's block is laid out as NoteTranslation reads it.
    const Watched& w = *watched;
    bool othersClear = (w.codeBytes[0] >> 16) == 0;
    for (std::size_t word = 1; word < kTop / 64; ++word) othersClear = othersClear && w.codeBytes[word] == 0;
    constexpr std::uint64_t kBlock = (std::uint64_t{1} << sizeof code) - 1;
    result.codeBytes = err == UC_ERR_OK && w.translations > 0 && (w.codeBytes[0] & kBlock) == kBlock && othersClear;
    if (w.cpu != nullptr) tlb_flush_x86_64(w.cpu);
    ForgetCodePages(uc);
  }
  uc_ctl_remove_cache(uc, std::uint64_t{0}, std::uint64_t{kTop});
  uc_mem_unmap(uc, 0, kTop);
  return result;
}

ProbeResult ProbeOnItsOwn(bool mark) {
  if (!EngineKnown()) return {};
  if (watched != nullptr) throw std::logic_error("the store probe runs on a thread that runs a machine");
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return {};
  ProbeResult result = Probe(uc, mark);
  uc_close(uc);
  return result;
}

}  // namespace

bool ProbeStoresGoStraight(bool mark) { return ProbeOnItsOwn(mark).straight; }

bool CodeBytesKnown() { return codeBytesKnown.load(std::memory_order_relaxed); }

const std::string& StoreShortcutProblem(uc_struct* fresh) {
  static const std::string problem = [fresh]() -> std::string {
    if (!EngineKnown()) {
      unsigned version = uc_version(nullptr, nullptr);
      char text[240];
      std::snprintf(text, sizeof text,
                    "the CPU engine is Unicorn %u.%u.%u, not the %d.%d.%d that the store shortcut was built for: "
                    "every guest store takes the engine's slow path, and store-heavy programs run about ten "
                    "times slower",
                    version >> 24, (version >> 16) & 0xFF, (version >> 8) & 0xFF, UC_API_MAJOR, UC_API_MINOR,
                    UC_API_PATCH);
      return text;
    }
    ProbeResult probe = fresh != nullptr ? Probe(fresh, true) : ProbeOnItsOwn(true);
    if (!probe.straight)
      return "the CPU engine's calls do not reach the store shortcut: every guest store takes the engine's slow "
             "path, and store-heavy programs run about ten times slower";
    if (!probe.codeBytes)
      return "the CPU engine's translations do not reach the store shortcut: stores next to code take the "
             "engine's slow path, and programs whose data shares a page with their code run slower";
    codeBytesKnown.store(true, std::memory_order_relaxed);
    return "";
  }();
  return problem;
}

void ReportStoreShortcutProblem(std::FILE* errors) {
  static std::once_flag once;
  std::call_once(once, [errors] {
    const std::string& problem = StoreShortcutProblem();
    if (problem.empty()) return;
    std::fprintf(errors, "--- %s (docs/embedded-pc.md)\n", problem.c_str());
    std::fflush(errors);
  });
}

}  // namespace m2::pc

// The engine's calls of these functions reach ours (the linker's --wrap). A store down the engine's slow
// path calls page_collection_lock, tb_invalidate_phys_page_fast and
// page_collection_unlock in turn: the first gathers nothing (the engine
// takes no page locks), the second looks for code only where there is some.
extern "C" void* __wrap_page_collection_lock_x86_64(uc_struct* uc, std::uint64_t start, std::uint64_t end) {
  if (!m2::pc::EngineKnown()) return __real_page_collection_lock_x86_64(uc, start, end);
  return &m2::pc::noCollection;
}

// Every page the engine enters in its TLB passes here. A writable page of
// conventional memory that never held code is entered as one whose stores
// go straight to memory, as the engine would if it kept a record of code
// pages; NoteCode takes that back when code appears on the page.
extern "C" void __wrap_tlb_set_page_with_attrs_x86_64(void* cpu, std::uint64_t address, std::uint64_t physical,
                                                      std::uint32_t attributes, int protection, int mmuIndex,
                                                      std::uint64_t size) {
  __real_tlb_set_page_with_attrs_x86_64(cpu, address, physical, attributes, protection, mmuIndex, size);
  if (!m2::pc::EngineKnown() || m2::pc::running == nullptr || !m2::pc::markPages) return;
  m2::pc::Watched* w = m2::pc::Find(m2::pc::running);
  if (w == nullptr) return;
  w->cpu = cpu;
  std::uint64_t page = address >> m2::pc::kPageBits;
  if ((protection & m2::pc::kPageWrite) != 0 && size == (std::uint64_t{1} << m2::pc::kPageBits) &&
      page == (physical >> m2::pc::kPageBits) && page < w->pages && w->code[page] == 0) {
    tlb_set_dirty_x86_64(cpu, address);
    ++w->plainEntries;
  }
}

extern "C" void __wrap_page_collection_unlock_x86_64(void* pages) {
  if (pages == &m2::pc::noCollection) return;
  __real_page_collection_unlock_x86_64(pages);
}

extern "C" void __wrap_tb_invalidate_phys_page_fast_x86_64(uc_struct* uc, void* pages, std::uint64_t start, int length,
                                                           std::uintptr_t returnAddress) {
  if (pages == &m2::pc::noCollection) {
    if (m2::pc::Watched* w = m2::pc::Find(uc)) {
      std::uint64_t page = start >> m2::pc::kPageBits, last = (start + length - 1) >> m2::pc::kPageBits;
      bool plainPage = last < w->pages && w->code[page] == 0 && w->code[last] == 0;
      if (plainPage) ++w->plainLookups;
      // Bytes that no block was translated from hold no code to throw away;
      // without that record, a page that never held code holds none.
      if (m2::pc::codeBytesKnown.load(std::memory_order_relaxed) ? !m2::pc::AnyCodeByte(*w, start, length) : plainPage)
        return;
    }
    // Translated code is hit: the engine's own search runs, and it hands the
    // collection to its own unlock when the store hits the running block
    // (and leaves through a jump). So it gets a real one.
    void* collection = __real_page_collection_lock_x86_64(uc, start, start + static_cast<std::uint64_t>(length));
    __real_tb_invalidate_phys_page_fast_x86_64(uc, collection, start, length, returnAddress);
    __real_page_collection_unlock_x86_64(collection);
    return;
  }
  __real_tb_invalidate_phys_page_fast_x86_64(uc, pages, start, length, returnAddress);
}

// The engine enters every block it translates in its tables here, before
// the block first runs: its bytes are noted as code.
extern "C" void __wrap_tcg_tb_insert_x86_64(void* context, void* block) {
  __real_tcg_tb_insert_x86_64(context, block);
  m2::pc::NoteTranslation(block);
}

// The translated code's stores that miss its TLB's fast path: every store
// to a page that holds code comes here.
extern "C" void __wrap_helper_ret_stb_mmu_x86_64(void* env, std::uint64_t address, std::uint8_t value,
                                                 std::uint32_t access, std::uintptr_t returnAddress) {
  if (!m2::pc::StoreBesideCode(address, value))
    __real_helper_ret_stb_mmu_x86_64(env, address, value, access, returnAddress);
}

extern "C" void __wrap_helper_le_stw_mmu_x86_64(void* env, std::uint64_t address, std::uint16_t value,
                                                std::uint32_t access, std::uintptr_t returnAddress) {
  if (!m2::pc::StoreBesideCode(address, value))
    __real_helper_le_stw_mmu_x86_64(env, address, value, access, returnAddress);
}

extern "C" void __wrap_helper_le_stl_mmu_x86_64(void* env, std::uint64_t address, std::uint32_t value,
                                                std::uint32_t access, std::uintptr_t returnAddress) {
  if (!m2::pc::StoreBesideCode(address, value))
    __real_helper_le_stl_mmu_x86_64(env, address, value, access, returnAddress);
}
