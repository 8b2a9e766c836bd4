// "/O": removal of the procedures that nothing refers to. The references are
// thinned to those whose source is itself referenced (module bodies are the
// roots), the procedures they name are kept, and every other procedure is
// cut out of its module, closing the gap and moving the fixups behind it.
#include <algorithm>
#include <array>
#include <cstring>

#include "linker/linker.h"

namespace tarvik {

void Linker::GrowReferenceTables() {
  namedBy_.Reserve((std::size_t{moduleCount_} + 1) << 8);
  refersOut_.resize((namedBy_.size() + 63) / 64, 0);
}

void Linker::KeepReferences(std::uint16_t fromModule, const std::vector<std::uint32_t>& words) {
  // Every target is a module there is already, so the tables grow with the
  // modules.
  GrowReferenceTables();
  auto refersOut = [&](std::uint32_t id) { refersOut_[id >> 6] |= std::uint64_t{1} << (id & 63); };
  const std::uint32_t source = std::uint32_t{fromModule} << 8;
  for (std::uint32_t word : words) {
    if (word < kUnusualReference) [[likely]] {
      // A packed word is the target's id and the source's number.
      namedBy_.Add(word >> 8);
      const std::uint32_t fromProc = word & 0xFF;
      if (FromPrunableSource(word)) refersOut(source | fromProc);
    } else {
      const Reference& r = unusualReferences_[word - kUnusualReference];
      namedBy_.Add(TargetId(r));
      if (r.targetProc != 0 && r.fromProc - 1u < 250u) refersOut(ProcId(r.fromModule, r.fromProc));
    }
  }
  ReferenceBlock block{fromModule, static_cast<std::uint32_t>(words.size()), 0, {}};
  storage_->References().Keep(block, words);
  references_.push_back(std::move(block));
}

// Takes out, pass after pass, every reference from a procedure (not a body)
// that no remaining reference names, until a pass removes nothing. Removal
// only ever makes more references removable, so the references left are the
// same whatever the order of removal: a worklist of the procedures that
// nothing names any more reaches them in one sweep, taking out all the
// references from each at once. The names were counted as the references
// were made; a module's references are brought in (from the reference store
// with the swap file in use) when procedures of it have lost their last
// name, and go through all of its procedures that lose theirs meanwhile.
// Afterwards namedBy_ counts the references left.
void Linker::PruneReferences() {
  const std::size_t moduleSlots = std::size_t{moduleCount_} + 1;
  GrowReferenceTables();
  std::vector<std::vector<std::uint32_t>> blocksOf(moduleSlots);
  for (std::uint32_t b = 0; b < references_.size(); ++b) blocksOf[references_[b].fromModule].push_back(b);
  // Per module, its procedures that nothing names and pruning can take
  // references from, not yet gone through; and the modules that have such
  // procedures, in the order they came to have them.
  std::vector<std::vector<std::uint8_t>> unnamed(moduleSlots);
  std::vector<std::uint32_t> waiting;
  std::vector<std::uint8_t> isWaiting(moduleSlots, 0);
  for (std::size_t module = 1; module < moduleSlots; ++module) {
    if (blocksOf[module].empty()) continue;
    for (std::uint32_t proc = 1; proc <= 250; ++proc) {
      const std::uint32_t id = static_cast<std::uint32_t>(module << 8) | proc;
      if (RefersOut(id) && !namedBy_.Named(id)) unnamed[module].push_back(static_cast<std::uint8_t>(proc));
    }
    if (!unnamed[module].empty()) {
      waiting.push_back(static_cast<std::uint32_t>(module));
      isWaiting[module] = 1;
    }
  }
  std::array<bool, 256> runTime{};  // by the target module of a packed word
  for (std::uint32_t number = 0; number < runTime.size(); ++number)
    runTime[number] = IsRunTimeSupport(static_cast<std::uint16_t>(number));
  // A module's prunable references as target ids, grouped by the procedure
  // they come from: group p is [groupEnd[p - 1], groupEnd[p]).
  std::array<std::uint32_t, 257> groupEnd{};
  std::vector<std::uint32_t> prunable;  // source number << 24 | target id, in the blocks' order
  std::vector<std::uint32_t> grouped;
  std::vector<std::uint8_t> work;
  for (std::size_t next = 0; next < waiting.size(); ++next) {
    const std::size_t module = waiting[next];
    isWaiting[module] = 0;
    prunable.clear();
    std::fill(groupEnd.begin(), groupEnd.end(), 0);
    for (std::uint32_t b : blocksOf[module]) {
      const ReferenceBlock& block = references_[b];
      const std::uint32_t* words = storage_->References().Words(block);
      for (std::uint32_t i = 0; i < block.count; ++i) {
        const std::uint32_t word = words[i];
        std::uint32_t fromProc = ~0u, target = 0;
        if (word < kUnusualReference) [[likely]] {
          if (FromPrunableSource(word) && !runTime[word >> 16]) {
            fromProc = word & 0xFF;
            target = word >> 8;
          }
        } else {
          const Reference r = UnpackReference(block, word);
          if (IsPrunable(r)) {
            fromProc = r.fromProc;
            target = TargetId(r);
          }
        }
        if (fromProc == ~0u) continue;
        ++groupEnd[fromProc + 1];
        prunable.push_back(fromProc << 24 | target);  // ids take 24 bits
      }
    }
    for (std::size_t p = 1; p < groupEnd.size(); ++p) groupEnd[p] += groupEnd[p - 1];
    // Now groupEnd[p] is where group p starts; filling moves it to where it ends.
    grouped.resize(prunable.size());
    for (std::uint32_t pair : prunable) grouped[groupEnd[pair >> 24]++] = pair & 0xFFFFFF;
    // groupEnd[p] is now group p's end, and group p starts at groupEnd[p - 1].
    work.swap(unnamed[module]);
    while (!work.empty()) {
      const std::uint32_t proc = work.back();
      work.pop_back();
      for (std::uint32_t i = proc == 0 ? 0 : groupEnd[proc - 1]; i < groupEnd[proc]; ++i) {
        const std::uint32_t target = grouped[i];
        if (!namedBy_.Remove(target) || !RefersOut(target)) continue;
        const std::size_t targetModule = target >> 8;
        if (targetModule == module) {
          work.push_back(static_cast<std::uint8_t>(target));
        } else {
          unnamed[targetModule].push_back(static_cast<std::uint8_t>(target));
          if (!isWaiting[targetModule]) {
            isWaiting[targetModule] = 1;
            waiting.push_back(static_cast<std::uint32_t>(targetModule));
          }
        }
      }
    }
  }
}

void Linker::OptimizeRefs() {
  // What gathered the references while the modules were loaded is not
  // needed again.
  referenceKeys_ = FlatKeySet();
  std::vector<std::uint64_t>().swap(ownReferencePairs_);
  std::vector<std::uint32_t>().swap(moduleReferences_);
  std::vector<std::uint8_t>().swap(procNumberAt_);
  storage_->TablesIdle();
  PruneReferences();

  // Every reference left must name a procedure that exists; the first that
  // does not (the list runs newest first) stops the link as its lookup would.
  // The counts show whether any reference left names none at all. What the
  // removal needs of them is which procedures are named: a bit each.
  const std::uint16_t* const counts = namedBy_.data();
  std::vector<std::uint64_t> named(namedBy_.size() / 64 + 1, 0);
  bool someTargetMissing = counts[0] != 0;
  for (std::uint32_t number = 1; number <= moduleCount_; ++number) {
    const Module& target = *byNumber_[number - 1u];
    const bool runTime = IsRunTimeSupport(static_cast<std::uint16_t>(number));
    for (std::uint32_t proc = 0, id = number << 8; proc <= 0xFF; ++proc, ++id) {
      if (counts[id] == 0) continue;
      named[id >> 6] |= std::uint64_t{1} << (id & 63);
      someTargetMissing |= !runTime && !target.HasProcNumber(static_cast<std::uint16_t>(proc));
    }
  }
  for (std::size_t b = someTargetMissing ? references_.size() : 0; b-- > 0;) {
    const ReferenceBlock& block = references_[b];
    const std::uint32_t* words = storage_->References().Words(block);
    for (std::size_t i = block.count; i-- > 0;) {
      const Reference r = UnpackReference(block, words[i]);
      if (!IsRunTimeSupport(r.targetModule) && IsLeft(r) && TargetMissing(r))
        ProcOffset(ModP(r.targetModule), r.targetProc);
    }
  }
  // The references are not used again.
  namedBy_.Release();
  std::vector<std::uint64_t>().swap(refersOut_);
  std::vector<ReferenceBlock>().swap(references_);
  std::vector<Reference>().swap(unusualReferences_);
  storage_->References().Release();

  storage_->BeginRemoval(modules_);
  std::vector<std::uint8_t> firstSeen;  // per procedure number of a module
  for (Module& m : modules_) {
    storage_->TablesIn(m, kAllTables);
    // A procedure is referenced when it is a body, a special or binary one,
    // or the first of its number that a reference left names.
    for (Proc& p : m.procs) p.referenced = m.isBinary || p.number == 0 || p.number > 250;
    if (!IsRunTimeSupport(m.number)) {
      const std::size_t numbers = std::min<std::size_t>(m.offsetByNumber.size(), 0x100);
      firstSeen.assign(numbers, 0);
      for (Proc& p : m.procs) {
        if (p.number >= numbers || firstSeen[p.number]) continue;
        firstSeen[p.number] = 1;
        const std::uint32_t id = ProcId(m.number, p.number);
        if ((named[id >> 6] >> (id & 63)) & 1) p.referenced = true;
      }
    }
    storage_->RemovalDone(m, RemoveUnreferenced(m));
  }
  storage_->EndRemoval();
}

// One module's removals in one pass. Removing a procedure drops the code-side
// fixups inside it and moves those behind it down by its size; the last
// procedure takes everything from its offset on with it.
bool Linker::RemoveUnreferenced(Module& m) {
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
  std::uint8_t* code = storage_->CodeToChange(m);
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
  storage_->CodeChanged(m, imageRoom);
  return true;
}

}  // namespace tarvik
