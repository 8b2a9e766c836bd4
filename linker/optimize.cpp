// "/O": removal of the procedures that nothing refers to. The references are
// thinned to those whose source is itself referenced (module bodies are the
// roots), the procedures they name are kept, and every other procedure is
// cut out of its module, closing the gap and moving the fixups behind it.
#include <algorithm>
#include <array>
#include <cstring>

#include "linker/linker.h"

namespace tarvik {

namespace {

// The targets of the prunable references grouped by their source (ids of
// type Id; on entry end[k] is where the group of id k ends), and the
// worklist of the ids that nothing names any more: each takes out all the
// references from it at once.
template <class Id, class ForEachPrunable>
void PruneGroups(std::vector<std::uint32_t>& namedBy, std::vector<std::uint32_t>& end, ForEachPrunable forEachPrunable) {
  const auto idCount = static_cast<std::uint32_t>(namedBy.size());
  std::vector<Id> targets(end[idCount]);
  forEachPrunable([&](std::uint32_t source, std::uint32_t target) { targets[--end[source]] = static_cast<Id>(target); });
  // Now end[k] is where the group of k begins, and end[k + 1] where it ends.
  std::vector<std::uint32_t> unnamed;
  for (std::uint32_t k = 0; k < idCount; ++k)
    if (namedBy[k] == 0 && end[k] != end[k + 1]) unnamed.push_back(k);
  while (!unnamed.empty()) {
    std::uint32_t k = unnamed.back();
    unnamed.pop_back();
    for (std::uint32_t i = end[k]; i < end[k + 1]; ++i) {
      std::uint32_t t = targets[i];
      if (--namedBy[t] == 0 && end[t] != end[t + 1]) unnamed.push_back(t);
    }
  }
}

}  // namespace

// Takes out, pass after pass, every reference from a procedure (not a body)
// that no remaining reference names, until a pass removes nothing. Removal
// only ever makes more references removable, so the references left are the
// same whatever the order of removal: a worklist of the procedures that
// nothing names any more reaches them in one sweep, taking out all the
// references from each at once. The memory is a few arrays by id and the
// targets of the prunable references, grouped by their source.
void Linker::PruneReferences(ReferenceGraph& graph) {
  const std::size_t moduleCount = byNumber_.size();
  graph.ids.resize(moduleCount);
  graph.modules = static_cast<std::uint32_t>(moduleCount);
  std::uint32_t idCount = 0;
  for (std::size_t k = 0; k < moduleCount; ++k) {
    graph.ids[k] = {idCount, static_cast<std::uint32_t>(byNumber_[k]->offsetByNumber.size())};
    idCount += graph.ids[k].limit;
  }
  graph.nowhere = idCount++;
  // The ids that are no procedure: a module's numbers that none has, and
  // everything beyond them.
  graph.missing.assign(idCount, 0);
  for (std::size_t k = 0; k < moduleCount; ++k) {
    const std::vector<std::uint32_t>& offsets = byNumber_[k]->offsetByNumber;
    for (std::size_t number = 0; number < offsets.size(); ++number)
      graph.missing[graph.ids[k].base + number] = offsets[number] == kNoProc;
  }
  graph.missing[graph.nowhere] = 1;
  // Each reference as the ids it joins: its target, and its source when
  // pruning may take it out (IsPrunable), else kNotPrunable. The packed
  // words, nearly all of them, are taken apart here, with what IdOf and
  // IsPrunable ask of a target module in a table by its number.
  constexpr std::uint32_t kNotPrunable = ~std::uint32_t{0};
  struct PackedTarget {
    std::uint32_t base = 0, limit = 0;  // no numbers: not a module
    bool runTime = false;
  };
  std::array<PackedTarget, 256> packedTargets{};
  for (std::uint32_t number = 0; number < packedTargets.size(); ++number) {
    if (number - 1u < graph.modules) packedTargets[number] = {graph.ids[number - 1u].base, graph.ids[number - 1u].limit, false};
    packedTargets[number].runTime = IsRunTimeSupport(static_cast<std::uint16_t>(number));
  }
  auto forEachReference = [&](auto visit) {
    for (const ReferenceBlock& block : references_) {
      const std::uint32_t from = block.fromModule - 1u;
      const ReferenceGraph::Ids source = from < graph.modules ? graph.ids[from] : ReferenceGraph::Ids{0, 0};
      for (std::uint32_t word : block.words) {
        if (word >= kUnusualReference) {
          const Reference r = UnpackReference(block, word);
          visit(graph.IdOf(r.targetModule, r.targetProc),
                IsPrunable(r) ? graph.IdOf(r.fromModule, r.fromProc) : kNotPrunable, IsRunTimeSupport(r.targetModule));
          continue;
        }
        const PackedTarget& target = packedTargets[word >> 16];
        const std::uint32_t targetProc = (word >> 8) & 0xFF, fromProc = word & 0xFF;
        const bool prunable = targetProc != 0 && fromProc - 1u < 250u && !target.runTime;
        visit(targetProc < target.limit ? target.base + targetProc : graph.nowhere,
              !prunable ? kNotPrunable : fromProc < source.limit ? source.base + fromProc : graph.nowhere, target.runTime);
      }
    }
  };
  // How often each id is named, and the prunable references counted by
  // source: `end` becomes, by a running sum, where each source's group ends.
  std::vector<std::uint32_t>& namedBy = graph.namedBy;
  namedBy.assign(idCount, 0);
  std::vector<std::uint32_t> end(idCount + 1, 0);
  bool someTargetMissing = false;
  forEachReference([&](std::uint32_t target, std::uint32_t source, bool runTime) {
    ++namedBy[target];
    someTargetMissing |= graph.missing[target] && !runTime;
    if (source != kNotPrunable) ++end[source];
  });
  graph.someTargetMissing = someTargetMissing;
  for (std::size_t k = 1; k <= idCount; ++k) end[k] += end[k - 1];
  auto forEachPrunable = [&](auto visit) {
    forEachReference([&](std::uint32_t target, std::uint32_t source, bool) {
      if (source != kNotPrunable) visit(source, target);
    });
  };
  // Ids take two bytes each where they fit (up to 255 modules of 256
  // procedure numbers), else four.
  if (idCount <= 0x10000)
    PruneGroups<std::uint16_t>(namedBy, end, forEachPrunable);
  else
    PruneGroups<std::uint32_t>(namedBy, end, forEachPrunable);
}

void Linker::OptimizeRefs() {
  ReferenceGraph graph;
  PruneReferences(graph);

  // Every reference left must name a procedure that exists; the first that
  // does not (the list runs newest first) stops the link as its lookup would.
  // Pruning saw whether any reference names none at all.
  for (std::size_t b = graph.someTargetMissing ? references_.size() : 0; b-- > 0;) {
    const ReferenceBlock& block = references_[b];
    for (std::size_t i = block.words.size(); i-- > 0;) {
      const Reference r = UnpackReference(block, block.words[i]);
      if (graph.missing[graph.IdOf(r.targetModule, r.targetProc)] && !IsRunTimeSupport(r.targetModule) &&
          IsLeft(graph, r))
        ProcOffset(ModP(r.targetModule), r.targetProc);
    }
  }

  std::vector<std::uint8_t> firstSeen;  // per procedure number of a module
  for (Module& m : modules_) {
    BringTablesIn(m, kAllTables);
    // A procedure is referenced when it is a body, a special or binary one,
    // or the first of its number that a reference left names.
    for (Proc& p : m.procs) p.referenced = m.isBinary || p.number == 0 || p.number > 250;
    if (!IsRunTimeSupport(m.number)) {
      const std::uint32_t* const namedBy = graph.namedBy.data() + graph.ids[m.number - 1u].base;
      const std::size_t numbers = m.offsetByNumber.size();
      firstSeen.assign(numbers, 0);
      for (Proc& p : m.procs) {
        if (p.number >= numbers || firstSeen[p.number]) continue;
        firstSeen[p.number] = 1;
        if (namedBy[p.number] > 0) p.referenced = true;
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
  // The code's offsets are all below 0FFF0H, and so is where each goes: in
  // the table 0FFFFH marks an offset that is cut away.
  constexpr std::uint16_t kCutAwayInTable = 0xFFFF;
  std::vector<std::uint16_t>& movedTo = offsetTable_;
  const std::size_t limit = m.codeSize;
  movedTo.resize(limit);
  std::uint16_t* const table = movedTo.data();
  const auto shifted = [table](std::uint32_t from, std::uint32_t end, std::uint32_t shift) {
    for (std::uint32_t o = from; o < end; ++o) table[o] = static_cast<std::uint16_t>(o - shift);
  };
  const auto end32 = static_cast<std::uint32_t>(limit);
  shifted(0, std::min(cuts.front().from, end32), 0);
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    const std::uint32_t from = std::min(cuts[c].from, end32);
    const std::uint32_t end = std::max(from, std::min(c + 1 < cuts.size() ? cuts[c + 1].from : end32, end32));
    const std::uint32_t to = std::clamp(cuts[c].to, from, end);
    std::fill(table + from, table + to, kCutAwayInTable);
    shifted(to, end, cuts[c].shiftAfter);
  }
  auto keep = [&](std::uint16_t& offset) {
    std::uint32_t moved;
    if (offset < limit) {
      moved = movedTo[offset] == kCutAwayInTable ? kCutAway : movedTo[offset];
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
