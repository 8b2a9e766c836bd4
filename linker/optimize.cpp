// "/O": removal of the procedures that nothing refers to. The references are
// thinned to those whose source is itself referenced (module bodies are the
// roots), the procedures they name are kept, and every other procedure is
// cut out of its module, closing the gap and moving the fixups behind it.
#include <algorithm>
#include <cstring>

#include "linker/program.h"
#include "linker/reference_graph.h"
#include "linker/removal.h"

namespace tarvik {

void PurgeUnreferenced(LinkContext& c, ReferenceGraph& graph) {
  Program& program = c.program;
  c.storage.TablesIdle();
  graph.Prune(program.moduleCount, program.runTime);

  // Whether no procedure answers a reference's target.
  auto targetMissing = [&](const Reference& r) {
    if (r.targetModule - 1u >= program.byNumber.size()) return true;
    return !program.byNumber[r.targetModule - 1u]->HasProcNumber(r.targetProc);
  };
  // Every reference left must name a procedure that exists; the first that
  // does not (the list runs newest first) stops the link as its lookup would.
  // The counts show whether any reference left names none at all. What the
  // removal needs of them is which procedures are named: a bit each.
  std::vector<std::uint64_t> named(((std::size_t{program.moduleCount} + 1) << 8) / 64 + 1, 0);
  bool someTargetMissing = graph.Named(0);
  for (std::uint32_t number = 1; number <= program.moduleCount; ++number) {
    const Module& target = *program.byNumber[number - 1u];
    const bool runTime = program.runTime.Has(static_cast<std::uint16_t>(number));
    for (std::uint32_t proc = 0, id = number << 8; proc <= 0xFF; ++proc, ++id) {
      if (!graph.Named(id)) continue;
      named[id >> 6] |= std::uint64_t{1} << (id & 63);
      someTargetMissing |= !runTime && !target.HasProcNumber(static_cast<std::uint16_t>(proc));
    }
  }
  for (std::size_t b = someTargetMissing ? graph.blocks().size() : 0; b-- > 0;) {
    const ReferenceBlock& block = graph.blocks()[b];
    const std::uint32_t* words = graph.Words(block);
    for (std::size_t i = block.count; i-- > 0;) {
      const Reference r = graph.Unpack(block, words[i]);
      if (!program.runTime.Has(r.targetModule) && graph.IsLeft(r) && targetMissing(r))
        c.ProcOffset(c.ModP(r.targetModule), r.targetProc);
    }
  }
  // The references are not used again.
  graph.Release();

  c.storage.BeginRemoval(program.modules);
  std::vector<std::uint8_t> firstSeen;     // per procedure number of a module
  std::vector<std::uint16_t> offsetTable;  // the removal's, kept from module to module
  for (Module& m : program.modules) {
    c.storage.TablesIn(m, kAllTables);
    // A procedure is referenced when it is a body, a special or binary one,
    // or the first of its number that a reference left names.
    for (Proc& p : m.procs) p.referenced = m.isBinary || p.number == 0 || p.number > 250;
    if (!program.runTime.Has(m.number)) {
      const std::size_t numbers = std::min<std::size_t>(m.offsetByNumber.size(), 0x100);
      firstSeen.assign(numbers, 0);
      for (Proc& p : m.procs) {
        if (p.number >= numbers || firstSeen[p.number]) continue;
        firstSeen[p.number] = 1;
        const std::uint32_t id = ReferenceGraph::ProcId(m.number, p.number);
        if ((named[id >> 6] >> (id & 63)) & 1) p.referenced = true;
      }
    }
    c.storage.RemovalDone(m, RemoveUnreferenced(m, c.storage, offsetTable, c.reader.filePos()));
  }
  c.storage.EndRemoval();
}

// One module's removals in one pass. Removing a procedure drops the code-side
// fixups inside it and moves those behind it down by its size; the last
// procedure takes everything from its offset on with it.
bool RemoveUnreferenced(Module& m, ModuleStorage& storage, std::vector<std::uint16_t>& offsetTable,
                        std::uint16_t filePos) {
  struct Cut {
    std::uint32_t from, to;    // in the module's offsets as loaded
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
    if (kept.empty() && last) throw LinkError{StopKind::Fatal, "OptimizeRefs: no procs left in module?!", "", filePos};
    std::uint32_t from = p.offset;
    std::uint32_t to = last ? 0xFFFFu + removed : static_cast<std::uint32_t>(p.offset) + p.size;
    removed += to - from;
    cuts.push_back(Cut{from, to, removed});
  }
  if (cuts.empty()) return false;

  // The last cut that starts at or below an offset decides where it goes: a
  // table gives that for every offset below the code's end, the search only
  // for the offsets beyond it.
  // The code's offsets are all below 0FFF0H, and so is where each goes: in
  // the table 0FFFFH marks an offset that is cut away.
  constexpr std::uint16_t kCutAwayInTable = 0xFFFF;
  std::vector<std::uint16_t>& movedTo = offsetTable;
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
  // Beyond the code's end (only a data reloc can lie there) the cuts are
  // searched.
  auto keepBeyond = [&](std::uint16_t& offset) {
    auto c = static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), offset,
                                                       [](std::uint32_t o, const Cut& cut) { return o < cut.from; }) -
                                      cuts.begin());
    if (c == 0) return true;
    const Cut& cut = cuts[c - 1];
    if (offset < cut.to) return false;
    offset = static_cast<std::uint16_t>(offset - cut.shiftAfter);
    return true;
  };
  // Keeps the entries that stay, moved, in their order. Inside the code each
  // entry is written where the next one kept goes, without a branch on
  // whether it stays: removed procedures and kept ones alternate.
  auto filter = [&](auto& list, auto offsetOf) {
    std::size_t stay = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto entry = list[i];
      std::uint16_t& offset = offsetOf(entry);
      if (offset >= limit) [[unlikely]] {
        if (keepBeyond(offset)) list[stay++] = entry;
        continue;
      }
      offset = table[offset];
      list[stay] = entry;
      stay += offset != kCutAwayInTable;
    }
    list.resize(stay);
  };
  auto plain = [](std::uint16_t& o) -> std::uint16_t& { return o; };
  filter(m.codeFixes, plain);
  filter(m.nearFixes, plain);
  filter(m.dataRelocs, [](DataReloc& r) -> std::uint16_t& { return r.offset; });

  // Close the gaps: each kept procedure moves down behind its predecessor.
  std::uint8_t* code = storage.CodeToChange(m);
  std::uint16_t next = 2;
  std::uint32_t removedBytes = 0;
  for (const Proc& p : m.procs)
    if (!p.referenced) removedBytes += p.size;
  for (Proc& p : kept) {
    if (p.offset != next) std::memmove(code + next, code + p.offset, p.size);
    p.offset = next;
    next = static_cast<std::uint16_t>(next + p.size);
  }
  // The names of the procedures kept close up too, so that they still
  // follow one another in list order.
  std::size_t nameFrom = 0, nameTo = 0;
  for (const Proc& p : m.procs) {
    const std::size_t length = p.nameLength > 0 ? p.nameLength + 1u : 0;
    if (p.referenced) {
      if (nameFrom != nameTo) std::memmove(m.procNames.data() + nameTo, m.procNames.data() + nameFrom, length);
      nameTo += length;
    }
    nameFrom += length;
  }
  m.procNames.resize(nameTo);
  m.procs = std::move(kept);
  m.IndexProcs();
  const std::uint16_t imageRoom = m.codeSize;  // in the swap file: loading wrote it padded
  m.codeSize = static_cast<std::uint16_t>(m.codeSize - removedBytes);
  storage.CodeChanged(m, imageRoom);
  return true;
}

}  // namespace tarvik
