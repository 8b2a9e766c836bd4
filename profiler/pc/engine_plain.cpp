// The engine's store path without the shortcut, for an engine version the
// shortcut was not written for: every guest store takes the engine's own
// path, and nothing here stands in for the engine's functions.
#include <stdexcept>

#include "profiler/pc/engine_writes.h"

namespace m2::pc {
namespace {
// One machine per thread, as with the shortcut, so that both builds behave alike.
thread_local uc_struct* watched = nullptr;
}  // namespace

void WatchCodePages(uc_struct* uc, std::uint32_t, std::uint8_t*) {
  if (watched != nullptr) throw std::logic_error("one machine per thread at most");
  watched = uc;
}

void ForgetCodePages(uc_struct* uc) {
  if (watched == uc) watched = nullptr;
}

uc_struct* EnterGuest(uc_struct*) { return nullptr; }
void LeaveGuest(uc_struct*) {}
void NoteCode(uc_struct*, std::uint64_t, std::uint32_t) {}
bool StoresGoStraight() { return false; }
std::uint64_t PlainStoreEntries(uc_struct*) { return 0; }
std::uint64_t StoresBesideCode(uc_struct*) { return 0; }
bool ProbeStoresGoStraight(bool) { return false; }
bool CodeBytesKnown() { return false; }

const std::string& StoreShortcutProblem(uc_struct*) {
  // The build has said that it leaves the shortcut out.
  static const std::string none;
  return none;
}

void ReportStoreShortcutProblem(std::FILE*) {}

}  // namespace m2::pc
