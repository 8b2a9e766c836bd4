// The store shortcut for Unicorn 2.0.1 (see engine_writes.h): the program
// defines four of the engine's internal functions, so that the engine's
// calls through its link table reach ours, and ours go on to the engine's.
#include "profiler/pc/engine_writes.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <vector>

// The build takes this file only with the engine version it was written for.
static_assert(UC_API_MAJOR == M2_ENGINE_SHORTCUT_MAJOR && UC_API_MINOR == M2_ENGINE_SHORTCUT_MINOR &&
                  UC_API_PATCH == M2_ENGINE_SHORTCUT_PATCH,
              "the store shortcut is written for another version of the CPU engine");

namespace m2::pc {
namespace {

constexpr unsigned kPageBits = 12;

struct Watched {
  uc_struct* uc;
  std::uint32_t pages;             // pages below the top of conventional memory
  std::vector<std::uint8_t> code;  // 1: the page held translated code at some time
  void* cpu = nullptr;             // the engine's CPU state, once a page was entered in its TLB
  std::uint64_t plainEntries = 0;  // TLB entries made for stores straight to memory
  std::uint64_t plainLookups = 0;  // slow-path lookups on pages that never held code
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

using LockFunction = void* (*)(uc_struct*, std::uint64_t, std::uint64_t);
using UnlockFunction = void (*)(void*);
using InvalidateFunction = void (*)(uc_struct*, void*, std::uint64_t, int, std::uintptr_t);
// The TLB's functions; the attributes are a 4-byte structure passed by value.
using SetPageFunction = void (*)(void*, std::uint64_t, std::uint64_t, std::uint32_t, int, int, std::uint64_t);
using SetDirtyFunction = void (*)(void*, std::uint64_t);
using FlushFunction = void (*)(void*);
constexpr int kPageWrite = 2;

// The engine's own functions, found behind ours.
struct EngineFunctions {
  LockFunction lock = nullptr;
  UnlockFunction unlock = nullptr;
  InvalidateFunction invalidate = nullptr;
  SetPageFunction setPage = nullptr;
  SetDirtyFunction setDirty = nullptr;
  FlushFunction flush = nullptr;
  bool shortcut = false;    // the engine is the version whose store path is known
  bool fastStores = false;  // and its TLB can be told which pages need no watching
};

const EngineFunctions& Engine() {
  static const EngineFunctions functions = [] {
    EngineFunctions f;
    f.lock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "page_collection_lock_x86_64"));
    f.unlock = reinterpret_cast<UnlockFunction>(dlsym(RTLD_NEXT, "page_collection_unlock_x86_64"));
    f.invalidate = reinterpret_cast<InvalidateFunction>(dlsym(RTLD_NEXT, "tb_invalidate_phys_page_fast_x86_64"));
    // The library that runs must be the version the program was built against.
    unsigned version = uc_version(nullptr, nullptr) >> 8;
    unsigned built = (UC_API_MAJOR << 16) | (UC_API_MINOR << 8) | UC_API_PATCH;
    f.shortcut = f.lock != nullptr && f.unlock != nullptr && f.invalidate != nullptr && version == built;
    f.setPage = reinterpret_cast<SetPageFunction>(dlsym(RTLD_NEXT, "tlb_set_page_with_attrs_x86_64"));
    f.setDirty = reinterpret_cast<SetDirtyFunction>(dlsym(RTLD_NEXT, "tlb_set_dirty_x86_64"));
    f.flush = reinterpret_cast<FlushFunction>(dlsym(RTLD_NEXT, "tlb_flush_x86_64"));
    f.fastStores = f.shortcut && f.setPage != nullptr && f.setDirty != nullptr && f.flush != nullptr;
    return f;
  }();
  return functions;
}

// Stands for "no page here held code": the engine looks no further at it.
char noCode;

}  // namespace

void WatchCodePages(uc_struct* uc, std::uint32_t conventionalTop) {
  if (watched != nullptr) throw std::logic_error("one machine per thread at most");
  std::uint32_t pages = conventionalTop >> kPageBits;
  watched = new Watched{uc, pages, std::vector<std::uint8_t>(pages, 0)};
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
  if (newCodePage && w->cpu != nullptr) Engine().flush(w->cpu);
}

bool StoresGoStraight() { return Engine().fastStores; }

std::uint64_t PlainStoreEntries(uc_struct* uc) {
  const Watched* w = Find(uc);
  return w == nullptr ? 0 : w->plainEntries;
}

bool ProbeStoresGoStraight(bool mark) {
  if (!Engine().fastStores) return false;
  if (watched != nullptr) throw std::logic_error("the store probe runs on a thread that runs a machine");
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return false;
  // A page of code, and a page of data after it: MOV BYTE [1000H],1; MOV [1002H],AX.
  constexpr std::uint32_t kTop = 0x2000;
  const std::uint8_t code[] = {0xC6, 0x06, 0x00, 0x10, 0x01, 0xA3, 0x02, 0x10};
  bool straight = false;
  if (uc_mem_map(uc, 0, kTop, UC_PROT_ALL) == UC_ERR_OK && uc_mem_write(uc, 0, code, sizeof code) == UC_ERR_OK) {
    WatchCodePages(uc, kTop);
    NoteCode(uc, 0, sizeof code);
    markPages = mark;
    uc_struct* outer = EnterGuest(uc);
    uc_err err = uc_emu_start(uc, 0, sizeof code, 0, 0);
    LeaveGuest(outer);
    markPages = true;
    std::uint8_t stored = 0;
    uc_mem_read(uc, 0x1000, &stored, 1);
    straight = err == UC_ERR_OK && stored == 1 && watched->plainEntries > 0 && watched->plainLookups == 0;
    ForgetCodePages(uc);
  }
  uc_close(uc);
  return straight;
}

const std::string& StoreShortcutProblem() {
  static const std::string problem = []() -> std::string {
    if (!Engine().fastStores) {
      unsigned version = uc_version(nullptr, nullptr);
      unsigned loaded = version >> 8, built = (UC_API_MAJOR << 16) | (UC_API_MINOR << 8) | UC_API_PATCH;
      if (loaded == built)
        return "the CPU engine lacks functions that the store shortcut needs: every guest store takes the engine's "
               "slow path, and store-heavy programs run about ten times slower";
      char text[240];
      std::snprintf(text, sizeof text,
                    "the CPU engine is Unicorn %u.%u.%u, not the %d.%d.%d that the store shortcut was built for: "
                    "every guest store takes the engine's slow path, and store-heavy programs run about ten "
                    "times slower",
                    version >> 24, (version >> 16) & 0xFF, (version >> 8) & 0xFF, UC_API_MAJOR, UC_API_MINOR,
                    UC_API_PATCH);
      return text;
    }
    if (!ProbeStoresGoStraight())
      return "the CPU engine's calls do not reach the store shortcut: every guest store takes the engine's slow "
             "path, and store-heavy programs run about ten times slower";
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

using m2::pc::Engine;

// The engine calls these through its procedure linkage table, so the
// program's definitions take their place. Anything but a store to pages of
// conventional memory that never held code goes on to the engine's own; for
// such a store there is no translated code to look for.
extern "C" __attribute__((visibility("default"))) void* page_collection_lock_x86_64(uc_struct* uc, std::uint64_t start,
                                                                                    std::uint64_t end) {
  const auto& engine = Engine();
  if (engine.shortcut) {
    if (m2::pc::Watched* w = m2::pc::Find(uc)) {
      std::uint64_t first = start >> m2::pc::kPageBits, last = end >> m2::pc::kPageBits;
      if (last < w->pages) {
        bool code = false;
        for (std::uint64_t page = first; page <= last; ++page) code = code || w->code[page] != 0;
        if (!code) {
          ++w->plainLookups;
          return &m2::pc::noCode;
        }
      }
    }
  }
  return engine.lock(uc, start, end);
}

// Every page the engine enters in its TLB passes here. A writable page of
// conventional memory that never held code is entered as one whose stores
// go straight to memory, as the engine would if it kept a record of code
// pages; NoteCode takes that back when code appears on the page.
extern "C" __attribute__((visibility("default"))) void tlb_set_page_with_attrs_x86_64(void* cpu, std::uint64_t address,
                                                                                      std::uint64_t physical,
                                                                                      std::uint32_t attributes,
                                                                                      int protection, int mmuIndex,
                                                                                      std::uint64_t size) {
  const auto& engine = Engine();
  engine.setPage(cpu, address, physical, attributes, protection, mmuIndex, size);
  if (!engine.fastStores || m2::pc::running == nullptr || !m2::pc::markPages) return;
  m2::pc::Watched* w = m2::pc::Find(m2::pc::running);
  if (w == nullptr) return;
  w->cpu = cpu;
  std::uint64_t page = address >> m2::pc::kPageBits;
  if ((protection & m2::pc::kPageWrite) != 0 && size == (std::uint64_t{1} << m2::pc::kPageBits) &&
      page == (physical >> m2::pc::kPageBits) && page < w->pages && w->code[page] == 0) {
    engine.setDirty(cpu, address);
    ++w->plainEntries;
  }
}

extern "C" __attribute__((visibility("default"))) void page_collection_unlock_x86_64(void* pages) {
  if (pages == &m2::pc::noCode) return;
  Engine().unlock(pages);
}

extern "C" __attribute__((visibility("default"))) void tb_invalidate_phys_page_fast_x86_64(
    uc_struct* uc, void* pages, std::uint64_t start, int length, std::uintptr_t returnAddress) {
  if (pages == &m2::pc::noCode) return;
  Engine().invalidate(uc, pages, start, length, returnAddress);
}
