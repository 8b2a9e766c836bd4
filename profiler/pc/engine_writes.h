// The engine's store path. Unicorn 2.0 keeps no record of which pages of
// guest memory are free of translated code, so every guest store goes down
// its slow path: it gathers and locks the page descriptors of the stored-to
// range to look for translated code to throw away, about 100 ns a store.
// The CPU layer knows every page that ever held translated code (it sees
// every block run); a store to a page that never did has nothing to throw
// away, and the engine's lookup for it is answered at once.
#pragma once

#include <cstdint>

struct uc_struct;

namespace m2::pc {

// Takes part from now on: `uc` runs over `conventionalTop` bytes of memory
// mapped first, at guest address 0, so that the engine's own page numbers
// are the guest's there.
void WatchCodePages(uc_struct* uc, std::uint32_t conventionalTop);
void ForgetCodePages(uc_struct* uc);
// Guest code of `uc` runs between the two; EnterGuest gives what LeaveGuest
// puts back.
uc_struct* EnterGuest(uc_struct* uc);
void LeaveGuest(uc_struct* before);
// A translated block of `size` bytes at `address` exists (or existed).
void NoteCode(uc_struct* uc, std::uint64_t address, std::uint32_t size);
// Whether stores to pages that never held code go straight to memory, and
// how many TLB entries of `uc` were made so.
bool StoresGoStraight();
std::uint64_t PlainStoreEntries(uc_struct* uc);

}  // namespace m2::pc
