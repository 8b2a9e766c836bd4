// "/O": removal of the procedures that nothing refers to. The references are
// thinned to those whose source is itself referenced (module bodies are the
// roots), the procedures they name are kept, and every other procedure is
// cut out of its module, closing the gap and moving the fixups behind it.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "linker/linker.h"

namespace tarvik {

namespace {

std::uint32_t Key(std::uint16_t module, std::uint16_t proc) { return (static_cast<std::uint32_t>(module) << 16) | proc; }

}  // namespace

// Takes out, pass after pass, every reference from a procedure (not a body)
// that no remaining reference names, until a pass removes nothing. Removal
// only ever makes more references removable, so the references left are the
// same whatever the order of removal: a worklist reaches them in one sweep.
void Linker::PruneReferences(std::vector<bool>& alive) {
  const std::size_t n = references_.size();
  alive.assign(n, true);
  std::unordered_map<std::uint32_t, std::uint32_t> namedBy;  // target -> references naming it
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> fromSource;  // source -> candidates
  namedBy.reserve(n);
  // Procedures numbered above 250 are always kept, so what they refer to
  // counts from a root as much as what a module body refers to.
  auto isCandidate = [&](const Reference& r) {
    return r.targetProc != 0 && r.fromProc != 0 && r.fromProc <= 250 && !IsRunTimeSupport(r.targetModule);
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    const Reference& r = references_[i];
    ++namedBy[Key(r.targetModule, r.targetProc)];
    if (isCandidate(r)) fromSource[Key(r.fromModule, r.fromProc)].push_back(i);
  }
  std::vector<std::uint32_t> work;
  for (const auto& [source, candidates] : fromSource)
    if (namedBy.find(source) == namedBy.end()) work.insert(work.end(), candidates.begin(), candidates.end());
  while (!work.empty()) {
    std::uint32_t i = work.back();
    work.pop_back();
    if (!alive[i]) continue;
    alive[i] = false;
    const Reference& r = references_[i];
    std::uint32_t target = Key(r.targetModule, r.targetProc);
    if (--namedBy[target] == 0) {
      auto it = fromSource.find(target);
      if (it != fromSource.end())
        for (std::uint32_t j : it->second)
          if (alive[j]) work.push_back(j);
    }
  }
}

void Linker::OptimizeRefs() {
  std::vector<bool> alive;
  PruneReferences(alive);

  for (Module& m : modules_)
    for (Proc& p : m.procs) p.referenced = m.isBinary || p.number == 0 || p.number > 250;

  // The list runs newest first.
  for (std::size_t i = references_.size(); i-- > 0;) {
    if (!alive[i]) continue;
    const Reference& r = references_[i];
    if (IsRunTimeSupport(r.targetModule)) continue;
    Module& target = ModP(r.targetModule);
    ProcP(target, r.targetProc).referenced = true;
  }

  for (Module& m : modules_) RemoveUnreferenced(m);
}

// One module's removals in one pass. Removing a procedure drops the code-side
// fixups inside it and moves those behind it down by its size; the last
// procedure takes everything from its offset on with it.
void Linker::RemoveUnreferenced(Module& m) {
  struct Cut {
    std::uint32_t from, to;  // in the module's offsets as loaded
    std::uint32_t shiftAfter;  // bytes removed up to and including this cut
  };
  std::vector<Cut> cuts;
  std::vector<Proc> kept;
  std::uint32_t removed = 0;
  for (std::size_t i = 0; i < m.procs.size(); ++i) {
    const Proc& p = m.procs[i];
    if (p.referenced) {
      kept.push_back(p);
      continue;
    }
    bool last = i + 1 == m.procs.size();
    if (kept.empty() && last) Fatal("OptimizeRefs: no procs left in module?!");
    std::uint32_t from = p.offset;
    std::uint32_t to = last ? 0xFFFFu + removed : static_cast<std::uint32_t>(p.offset) + p.size;
    removed += to - from;
    cuts.push_back(Cut{from, to, removed});
  }
  if (cuts.empty()) return;

  auto keep = [&](std::uint16_t& offset) {
    // The last cut that starts at or below the offset decides.
    auto it = std::upper_bound(cuts.begin(), cuts.end(), offset,
                               [](std::uint32_t o, const Cut& c) { return o < c.from; });
    if (it == cuts.begin()) return true;
    --it;
    if (offset < it->to) return false;
    offset = static_cast<std::uint16_t>(offset - it->shiftAfter);
    return true;
  };
  auto filter = [&](std::vector<std::uint16_t>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](std::uint16_t& o) { return !keep(o); }), list.end());
  };
  filter(m.codeFixes);
  filter(m.nearFixes);
  m.dataRelocs.erase(std::remove_if(m.dataRelocs.begin(), m.dataRelocs.end(),
                                    [&](DataReloc& r) { return !keep(r.offset); }),
                     m.dataRelocs.end());

  // Close the gaps: each kept procedure moves down behind its predecessor.
  if (options_.useSwap) {
    if (swapResident_ == nullptr) {
      SwapIn(m);
      swapResident_ = &m;
    } else if (swapResident_ != &m) {
      Fatal("dirty swapBuffer?!");
    }
  }
  std::uint8_t* code = CodeBytes(m);
  std::uint16_t next = 2;
  std::uint32_t removedBytes = 0;
  for (const Proc& p : m.procs)
    if (!p.referenced) removedBytes += p.size;
  for (Proc& p : kept) {
    if (p.offset != next) std::memmove(code + next, code + p.offset, p.size);
    p.offset = next;
    next = static_cast<std::uint16_t>(next + p.size);
  }
  m.procs = std::move(kept);
  m.IndexProcs();
  m.codeSize = static_cast<std::uint16_t>(m.codeSize - removedBytes);
  if (!options_.useSwap) m.code.resize(m.codeSize);
  if (swapResident_ != nullptr) {
    SwapOut(*swapResident_);
    swapResident_ = nullptr;
  }
}

}  // namespace tarvik
