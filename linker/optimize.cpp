// "/O": removal of the procedures that nothing refers to. The references are
// thinned to those whose source is itself referenced (module bodies are the
// roots), the procedures they name are kept, and every other procedure is
// cut out of its module, closing the gap and moving the fixups behind it.
#include <algorithm>
#include <cstring>

#include "linker/linker.h"

namespace tarvik {

// Takes out, pass after pass, every reference from a procedure (not a body)
// that no remaining reference names, until a pass removes nothing. Removal
// only ever makes more references removable, so the references left are the
// same whatever the order of removal: a worklist reaches them in one sweep.
void Linker::PruneReferences(ReferenceGraph& graph) {
  const std::size_t n = references_.size();
  graph.alive.assign(n, 1);
  // Each (module, procedure number) gets a dense id: the module's base plus
  // the number. A target beyond a module's numbers is no procedure, and no
  // reference can come from it: it shares one id that nothing uses.
  const std::size_t moduleCount = byNumber_.size();
  graph.base.assign(moduleCount + 1, 0);
  std::vector<std::uint32_t> limit(moduleCount, 0);
  std::uint32_t idCount = 0;
  for (std::size_t k = 0; k < moduleCount; ++k) {
    graph.base[k] = idCount;
    limit[k] = static_cast<std::uint32_t>(byNumber_[k]->offsetByNumber.size());
    idCount += limit[k];
  }
  graph.nowhere = idCount++;
  auto idOf = [&](std::uint16_t module, std::uint16_t proc) {
    if (module == 0 || module > moduleCount) return graph.nowhere;
    return proc < limit[module - 1u] ? graph.base[module - 1u] + proc : graph.nowhere;
  };
  // Procedures numbered above 250 are always kept, so what they refer to
  // counts from a root as much as what a module body refers to.
  auto isCandidate = [&](const Reference& r) {
    return r.targetProc != 0 && r.fromProc != 0 && r.fromProc <= 250 && !IsRunTimeSupport(r.targetModule);
  };
  // The targets, how often each id is named, and the candidates grouped by
  // the id they come from (a counting sort).
  graph.target.resize(n);
  std::vector<std::uint32_t>& namedBy = graph.namedBy;
  namedBy.assign(idCount, 0);
  // The source id of each candidate, kNoSource for the other references.
  constexpr std::uint32_t kNoSource = ~std::uint32_t{0};
  std::vector<std::uint32_t> sourceOf(n, kNoSource);
  std::vector<std::uint32_t> firstOfSource(idCount + 1, 0), bySource;
  for (std::size_t i = 0; i < n; ++i) {
    const Reference& r = references_[i];
    std::uint32_t t = idOf(r.targetModule, r.targetProc);
    graph.target[i] = t;
    ++namedBy[t];
    if (isCandidate(r)) {
      sourceOf[i] = idOf(r.fromModule, r.fromProc);
      ++firstOfSource[sourceOf[i] + 1];
    }
  }
  for (std::size_t k = 1; k <= idCount; ++k) firstOfSource[k] += firstOfSource[k - 1];
  bySource.resize(firstOfSource[idCount]);
  {
    std::vector<std::uint32_t> next(firstOfSource.begin(), firstOfSource.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
      if (sourceOf[i] != kNoSource) bySource[next[sourceOf[i]]++] = static_cast<std::uint32_t>(i);
  }
  std::vector<std::uint32_t> work;
  for (std::size_t k = 0; k < idCount; ++k)
    if (namedBy[k] == 0) work.insert(work.end(), bySource.begin() + firstOfSource[k], bySource.begin() + firstOfSource[k + 1]);
  while (!work.empty()) {
    std::uint32_t i = work.back();
    work.pop_back();
    if (!graph.alive[i]) continue;
    graph.alive[i] = 0;
    std::uint32_t t = graph.target[i];
    if (--namedBy[t] == 0)
      for (std::uint32_t k = firstOfSource[t]; k < firstOfSource[t + 1]; ++k)
        if (graph.alive[bySource[k]]) work.push_back(bySource[k]);
  }
}

void Linker::OptimizeRefs() {
  ReferenceGraph graph;
  PruneReferences(graph);

  // Every reference left must name a procedure that exists; the first that
  // does not (the list runs newest first) stops the link as its lookup would.
  for (std::size_t i = references_.size(); i-- > 0;) {
    if (!graph.alive[i]) continue;
    const Reference& r = references_[i];
    if (IsRunTimeSupport(r.targetModule)) continue;
    std::uint32_t id = graph.target[i];
    if (id == graph.nowhere || byNumber_[r.targetModule - 1u]->offsetByNumber[r.targetProc] == kNoProc)
      ProcOffset(ModP(r.targetModule), r.targetProc);
  }

  for (Module& m : modules_) {
    BringTablesIn(m, kAllTables);
    // A procedure is referenced when it is a body, a special or binary one,
    // or the first of its number that a reference left names.
    for (Proc& p : m.procs) p.referenced = m.isBinary || p.number == 0 || p.number > 250;
    if (!IsRunTimeSupport(m.number)) {
      const std::uint32_t base = graph.base[m.number - 1u];
      for (std::size_t number = 0; number < m.firstProcByNumber.size(); ++number) {
        std::int32_t first = m.firstProcByNumber[number];
        if (first >= 0 && graph.namedBy[base + number] > 0) m.procs[static_cast<std::size_t>(first)].referenced = true;
      }
    }
    PutTablesAway(m, kAllTables, RemoveUnreferenced(m) ? TablesState::Changed : TablesState::Unchanged);
  }
}

// One module's removals in one pass. Removing a procedure drops the code-side
// fixups inside it and moves those behind it down by its size; the last
// procedure takes everything from its offset on with it.
bool Linker::RemoveUnreferenced(Module& m) {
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
  if (cuts.empty()) return false;

  // The last cut that starts at or below an offset decides where it goes: a
  // table gives that for every offset below the code's end, the search only
  // for the offsets beyond it.
  constexpr std::uint32_t kCutAway = ~std::uint32_t{0};
  std::vector<std::uint32_t>& movedTo = offsetTable_;
  const std::size_t limit = m.codeSize;
  movedTo.resize(limit);
  std::uint32_t* const table = movedTo.data();
  const auto shifted = [table](std::uint32_t from, std::uint32_t end, std::uint32_t shift) {
    for (std::uint32_t o = from; o < end; ++o) table[o] = o - shift;
  };
  const auto end32 = static_cast<std::uint32_t>(limit);
  shifted(0, std::min(cuts.front().from, end32), 0);
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    const std::uint32_t from = std::min(cuts[c].from, end32);
    const std::uint32_t end = std::max(from, std::min(c + 1 < cuts.size() ? cuts[c + 1].from : end32, end32));
    const std::uint32_t to = std::clamp(cuts[c].to, from, end);
    std::fill(table + from, table + to, kCutAway);
    shifted(to, end, cuts[c].shiftAfter);
  }
  auto keep = [&](std::uint16_t& offset) {
    std::uint32_t moved;
    if (offset < limit) {
      moved = movedTo[offset];
    } else {
      auto c = static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), offset,
                                                         [](std::uint32_t o, const Cut& cut) { return o < cut.from; }) -
                                        cuts.begin());
      if (c == 0) return true;
      const Cut& cut = cuts[c - 1];
      moved = offset < cut.to ? kCutAway : offset - cut.shiftAfter;
    }
    if (moved == kCutAway) return false;
    offset = static_cast<std::uint16_t>(moved);
    return true;
  };
  // Keeps the entries that stay, moved, in their order.
  auto filter = [&](auto& list, auto offsetOf) {
    std::size_t stay = 0;
    for (auto& entry : list)
      if (keep(offsetOf(entry))) list[stay++] = entry;
    list.resize(stay);
  };
  auto plain = [](std::uint16_t& o) -> std::uint16_t& { return o; };
  filter(m.codeFixes, plain);
  filter(m.nearFixes, plain);
  filter(m.dataRelocs, [](DataReloc& r) -> std::uint16_t& { return r.offset; });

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
  return true;
}

}  // namespace tarvik
