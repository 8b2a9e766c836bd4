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
};

// The machines running now (one thread runs them all).
std::vector<Watched> watched;

using LockFunction = void* (*)(uc_struct*, std::uint64_t, std::uint64_t);
using UnlockFunction = void (*)(void*);
using InvalidateFunction = void (*)(uc_struct*, void*, std::uint64_t, int, std::uintptr_t);

// The engine's own functions, found behind ours.
struct EngineFunctions {
  LockFunction lock = nullptr;
  UnlockFunction unlock = nullptr;
  InvalidateFunction invalidate = nullptr;
  bool shortcut = false;  // the engine is the version whose store path is known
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
  for (auto it = watched.begin(); it != watched.end(); ++it) {
    if (it->uc == uc) {
      watched.erase(it);
      return;
    }
  }
}

void NoteCode(uc_struct* uc, std::uint64_t address, std::uint32_t size) {
  for (Watched& w : watched) {
    if (w.uc != uc) continue;
    std::uint64_t last = (address + (size > 0 ? size - 1 : 0)) >> kPageBits;
    for (std::uint64_t page = address >> kPageBits; page <= last && page < w.pages; ++page) w.code[page] = 1;
    return;
  }
}

bool StoreShortcutActive() { return Engine().shortcut; }

}  // namespace m2::pc

using m2::pc::Engine;

// The engine calls these through its procedure linkage table, so the
// program's definitions take their place. Anything but a store to pages of
// conventional memory that never held code goes on to the engine's own; for
// such a store there is no translated code to look for.
extern "C" __attribute__((visibility("default"))) void* page_collection_lock_x86_64(uc_struct* uc,
                                                                                   std::uint64_t start,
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

extern "C" __attribute__((visibility("default"))) void page_collection_unlock_x86_64(void* pages) {
  if (pages == &m2::pc::noCode) return;
  Engine().unlock(pages);
}

extern "C" __attribute__((visibility("default"))) void tb_invalidate_phys_page_fast_x86_64(
    uc_struct* uc, void* pages, std::uint64_t start, int length, std::uintptr_t returnAddress) {
  if (pages == &m2::pc::noCode) return;
  Engine().invalidate(uc, pages, start, length, returnAddress);
}
