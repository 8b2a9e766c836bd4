// The engine's store path. Unicorn 2.0 keeps no record of which pages of
// guest memory are free of translated code, so every guest store goes down
// its slow path: it gathers and locks the page descriptors of the stored-to
// range to look for translated code to throw away, about 100 ns a store.
// The CPU layer knows every page that ever held translated code (it sees
// every block run); a store to a page that never did has nothing to throw
// away, and the engine's lookup for it is answered at once. On a page that
// holds code, a store to bytes that no block was translated from (the PC
// notes each block's bytes as the engine translates it) is made straight
// into memory by the PC, without the engine's slow path.
//
// The shortcut (engine_writes.cpp) stands in for internal functions of one
// engine version; the build takes it only with that version
// (M2_ENGINE_SHORTCUT), and otherwise engine_plain.cpp, where every store
// takes the engine's own path. docs/embedded-pc.md tells the whole story.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct uc_struct;

namespace m2::pc {

// Takes part from now on: `uc` runs over `conventionalTop` bytes of memory
// mapped first, at guest address 0, so that the engine's own page numbers
// are the guest's there. At most one machine per thread: a second one on
// the same thread is refused (std::logic_error).
// `memory` is those bytes as the engine stores into them (null: not known).
void WatchCodePages(uc_struct* uc, std::uint32_t conventionalTop, std::uint8_t* memory);
void ForgetCodePages(uc_struct* uc);
// Guest code of `uc` runs between the two; EnterGuest gives what LeaveGuest
// puts back.
uc_struct* EnterGuest(uc_struct* uc);
void LeaveGuest(uc_struct* before);
// A translated block of `size` bytes at `address` exists (or existed).
void NoteCode(uc_struct* uc, std::uint64_t address, std::uint32_t size);
// Whether stores to pages that never held code are meant to go straight to
// memory (the shortcut is built and the engine is its version), and how
// many TLB entries of `uc` were made so.
bool StoresGoStraight();
std::uint64_t PlainStoreEntries(uc_struct* uc);
// How many stores of `uc`'s guest code to pages that hold code, at bytes
// that hold none, were made straight into memory.
std::uint64_t StoresBesideCode(uc_struct* uc);

// Whether stores to pages that hold code, at bytes that no block was ever
// translated from, skip the engine's search for code to throw away (the
// start check saw the engine's translations reach the shortcut).
bool CodeBytesKnown();

// Runs one store to a page that never held code on an engine instance of its
// own, and tells whether it went straight to memory: the engine reached our
// TLB function, which marked the page, and the store did not come down the
// slow path. With `markPages` false the TLB entries stay as the engine makes
// them, as when the engine's calls do not reach ours (for tests). Call it
// on a thread that runs no machine.
bool ProbeStoresGoStraight(bool markPages = true);
// Once per process, before the first machine of its thread exists: when the
// shortcut is built but stores do not go straight, what to tell the user;
// empty otherwise. The first call checks on `fresh`, an engine with nothing
// mapped yet, which it leaves so (sparing an engine of its own at start),
// or, without one, on an engine of its own.
const std::string& StoreShortcutProblem(uc_struct* fresh = nullptr);
// Writes StoreShortcutProblem() to `errors`, the first time only.
void ReportStoreShortcutProblem(std::FILE* errors);

}  // namespace m2::pc
