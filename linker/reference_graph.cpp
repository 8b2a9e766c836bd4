// "/O": the references between procedures, their counts by the id they
// name, and the pruning of the references from procedures nothing names.
#include "linker/reference_graph.h"

#include <array>

namespace tarvik {

void ReferenceGraph::Grow(std::uint16_t moduleCount) {
  moduleCount_ = moduleCount;
  names_.Reserve((std::size_t{moduleCount_} + 1) << 8);
  refersOut_.resize((names_.size() + 63) / 64, 0);
}

void ReferenceGraph::Keep(std::uint16_t fromModule, const std::vector<std::uint32_t>& words,
                          std::uint16_t moduleCount) {
  // Every target is a module there is already, so the tables grow with the
  // modules.
  Grow(moduleCount);
  auto refersOut = [&](std::uint32_t id) { refersOut_[id >> 6] |= std::uint64_t{1} << (id & 63); };
  const std::uint32_t source = std::uint32_t{fromModule} << 8;
  for (std::uint32_t word : words) {
    if (word < kUnusualReference) [[likely]] {
      // A packed word is the target's id and the source's number.
      names_.Add(word >> 8);
      const std::uint32_t fromProc = word & 0xFF;
      if (FromPrunableSource(word)) refersOut(source | fromProc);
    } else {
      const Reference& r = unusualReferences_[word - kUnusualReference];
      names_.Add(TargetId(r));
      if (r.targetProc != 0 && r.fromProc - 1u < 250u) refersOut(ProcId(r.fromModule, r.fromProc));
    }
  }
  ReferenceBlock block{fromModule, static_cast<std::uint32_t>(words.size()), 0, {}};
  words_->Keep(block, words);
  blocks_.push_back(std::move(block));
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
// Afterwards names_ counts the references left.
void ReferenceGraph::Prune(std::uint16_t moduleCount, const RunTimeSupport& runTimeSupport) {
  runTime_ = runTimeSupport;
  Grow(moduleCount);
  const std::size_t moduleSlots = std::size_t{moduleCount_} + 1;
  std::vector<std::vector<std::uint32_t>> blocksOf(moduleSlots);
  for (std::uint32_t b = 0; b < blocks_.size(); ++b) blocksOf[blocks_[b].fromModule].push_back(b);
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
      if (RefersOut(id) && !names_.Named(id)) unnamed[module].push_back(static_cast<std::uint8_t>(proc));
    }
    if (!unnamed[module].empty()) {
      waiting.push_back(static_cast<std::uint32_t>(module));
      isWaiting[module] = 1;
    }
  }
  std::array<bool, 256> runTime{};  // by the target module of a packed word
  for (std::uint32_t number = 0; number < runTime.size(); ++number)
    runTime[number] = runTime_.Has(static_cast<std::uint16_t>(number));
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
      const ReferenceBlock& block = blocks_[b];
      const std::uint32_t* words = Words(block);
      for (std::uint32_t i = 0; i < block.count; ++i) {
        const std::uint32_t word = words[i];
        std::uint32_t fromProc = ~0u, target = 0;
        if (word < kUnusualReference) [[likely]] {
          if (FromPrunableSource(word) && !runTime[word >> 16]) {
            fromProc = word & 0xFF;
            target = word >> 8;
          }
        } else {
          const Reference r = Unpack(block, word);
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
        if (!names_.Remove(target) || !RefersOut(target)) continue;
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

void ReferenceGraph::Release() {
  names_.Release();
  std::vector<std::uint64_t>().swap(refersOut_);
  std::vector<ReferenceBlock>().swap(blocks_);
  std::vector<Reference>().swap(unusualReferences_);
  words_->Release();
}

}  // namespace tarvik
