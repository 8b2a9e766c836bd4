#include "profiler/pc/engine_writes.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <vector>

namespace m2::pc {
namespace {

constexpr unsigned kPageBits = 12;

struct Watched {
  uc_struct* uc;
  std::uint32_t pages;             // pages below the top of conventional memory
  std::vector<std::uint8_t> code;  // 1: the page held translated code at some time
  void* cpu = nullptr;             // the engine's CPU state, once a page was entered in its TLB
  std::uint64_t plainEntries = 0;  // TLB entries made for stores straight to memory
};

// The machines that exist now (one thread runs them all), and the one that
// is running guest code.
std::vector<Watched> watched;
uc_struct* running = nullptr;

Watched* Find(uc_struct* uc) {
  for (Watched& w : watched)
    if (w.uc == uc) return &w;
  return nullptr;
}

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
    unsigned major = 0, minor = 0;
    uc_version(&major, &minor);
    f.shortcut = f.lock != nullptr && f.unlock != nullptr && f.invalidate != nullptr && major == 2 && minor == 0;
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
  std::uint32_t pages = conventionalTop >> kPageBits;
  watched.push_back(Watched{uc, pages, std::vector<std::uint8_t>(pages, 0)});
}

void ForgetCodePages(uc_struct* uc) {
  if (running == uc) running = nullptr;
  for (auto it = watched.begin(); it != watched.end(); ++it) {
    if (it->uc == uc) {
      watched.erase(it);
      return;
    }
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
    for (const m2::pc::Watched& w : m2::pc::watched) {
      if (w.uc != uc) continue;
      std::uint64_t first = start >> m2::pc::kPageBits, last = end >> m2::pc::kPageBits;
      if (last >= w.pages) break;
      bool code = false;
      for (std::uint64_t page = first; page <= last; ++page) code = code || w.code[page] != 0;
      if (!code) return &m2::pc::noCode;
      break;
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
  if (!engine.fastStores || m2::pc::running == nullptr) return;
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
