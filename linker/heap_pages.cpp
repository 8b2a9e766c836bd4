#include "linker/heap_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarvik {

namespace {

// Whether allocations come from the C library's heap (a memory checker
// brings a heap of its own).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLibraryHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLibraryHeap = false;
#else
constexpr bool kLibraryHeap = true;
#endif
#else
constexpr bool kLibraryHeap = true;
#endif

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
bool ReserveLargePageRoom() {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  constexpr std::size_t kSmallPage = 4096;
  // Room for the largest programs' tables several times over: address
  // space only, until it is used.
  constexpr std::size_t kRoom = std::size_t{64} << 20;
  // The heap's first growth from here takes the whole room. Small pieces
  // are taken until it grows: the first ones may come from what is left at
  // the heap's top or from memory freed before (both serve the link's first
  // tables once given back); the piece that makes the heap grow lies at the
  // room's start. Pieces are small enough that none gets a mapping of its own.
  constexpr std::size_t kPiece = 64 * 1024;
  static void* taken[2048];
  std::size_t pieces = 0;
  const auto giveBack = [&] {
    while (pieces > 0) std::free(taken[--pieces]);
  };
  for (std::size_t left; (left = mallinfo2().keepcost) > 256 && pieces < std::size(taken) / 2;)
    taken[pieces++] = std::malloc(std::min(left - 128, kPiece));
  // The heap, which finds the break moved by another, grows from where the
  // break is: one small page below a large page's boundary, which takes the
  // heap's own bookkeeping, so that the large pages hold only tables. The
  // gap below (address space only) stays unused.
  const auto brk = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t boundary = (brk + kSmallPage + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t roomStart = boundary - kSmallPage;
  if (sbrk(static_cast<std::intptr_t>(roomStart - brk)) == reinterpret_cast<void*>(-1)) {
    giveBack();
    return false;
  }
  // Freeing memory must not give the room back to the system.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kRoom));
  mallopt(M_TOP_PAD, static_cast<int>(kRoom));
  std::uintptr_t probeAt = 0;
  while (pieces < std::size(taken)) {
    void* probe = std::malloc(kSmallPage * 3 / 4);  // its end still below the boundary
    if (probe == nullptr) break;
    taken[pieces++] = probe;
    probeAt = reinterpret_cast<std::uintptr_t>(probe);
    if (reinterpret_cast<std::uintptr_t>(sbrk(0)) != roomStart) break;
  }
  mallopt(M_TOP_PAD, 128 * 1024);  // the default, for any growth beyond
  giveBack();
  const auto heapEnd = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // The room is there when the heap grew where the break was.
  if (probeAt < roomStart || probeAt >= boundary || heapEnd < boundary + kLargePage) return false;
  return madvise(reinterpret_cast<void*>(boundary), (heapEnd - boundary) & ~(kLargePage - 1), MADV_HUGEPAGE) == 0;
}
#endif

}  // namespace

bool BackHeapWithLargePages() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  if (!kLibraryHeap) return false;
  static int done = -1;
  if (done < 0) done = ReserveLargePageRoom() ? 1 : 0;
  return done == 1;
#else
  return false;
#endif
}

}  // namespace tarvik
