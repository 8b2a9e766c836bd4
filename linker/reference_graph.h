// "/O": the graph of references between procedures. Each module's references
// are kept as a block of packed words as the module is adjusted; every
// procedure id counts the references that name it. Pruning takes out every
// reference from a procedure (not a body) that nothing left names, until none
// is left to take; the procedures then named are the ones kept.
#pragma once

#include <cstdint>
#include <vector>

#include "linker/module_storage.h"
#include "linker/name_counts.h"
#include "linker/tables.h"

namespace tarvik {

class ReferenceGraph {
 public:
  // Each (module, procedure number up to 255) has the id module * 256 +
  // number; id 0 (module 0 is no module) stands for every target with a
  // larger number, none of which is a procedure.
  static std::uint32_t ProcId(std::uint32_t module, std::uint32_t proc) {
    return proc <= 0xFF ? module << 8 | proc : 0;
  }

  // The blocks' words go to `store` (in memory until this is called).
  void StoreWordsIn(ReferenceWordStore& store) { words_ = &store; }

  // A reference as a word of a block from its source module (a word that
  // does not pack refers to the reference kept whole).
  std::uint32_t Pack(const Reference& r) {
    if ((r.targetModule | r.targetProc | r.fromProc) <= 0xFF)
      return static_cast<std::uint32_t>(r.targetModule) << 16 | static_cast<std::uint32_t>(r.targetProc) << 8 |
             r.fromProc;
    unusualReferences_.push_back(r);
    return kUnusualReference + static_cast<std::uint32_t>(unusualReferences_.size() - 1);
  }
  Reference Unpack(const ReferenceBlock& block, std::uint32_t word) const {
    if (word >= kUnusualReference) return unusualReferences_[word - kUnusualReference];
    return Reference{static_cast<std::uint16_t>(word >> 16), static_cast<std::uint16_t>((word >> 8) & 0xFF),
                     block.fromModule, static_cast<std::uint16_t>(word & 0xFF)};
  }

  // Keeps a module's references (packed, each once): counts the names they
  // give and notes the procedures that pruning could take references from.
  // `moduleCount` is the number of modules there are; every target is one.
  void Keep(std::uint16_t fromModule, const std::vector<std::uint32_t>& words, std::uint16_t moduleCount);

  // Takes out every reference that pruning may take out and that comes from
  // a procedure nothing left names, until none is left.
  void Prune(std::uint16_t moduleCount, const RunTimeSupport& runTime);

  // After pruning: whether a reference is left, and whether any reference
  // left names an id (id 0: a target that is no procedure).
  bool IsLeft(const Reference& r) const { return !IsPrunable(r) || names_.Named(ProcId(r.fromModule, r.fromProc)); }
  bool Named(std::uint32_t id) const { return names_.Named(id); }
  std::uint32_t TargetId(const Reference& r) const {
    return r.targetModule <= moduleCount_ ? ProcId(r.targetModule, r.targetProc) : 0;
  }

  // The blocks, oldest first (the list of references runs newest first),
  // and a block's words, valid until the next call.
  const std::vector<ReferenceBlock>& blocks() const { return blocks_; }
  const std::uint32_t* Words(const ReferenceBlock& block) { return words_->Words(block); }

  // The references are not needed again.
  void Release();

 private:
  // Whether pruning may take out a reference: one from a procedure (not a
  // body, nor one numbered above 250, which are always kept) to a procedure
  // outside the run-time support.
  bool IsPrunable(const Reference& r) const {
    return r.targetProc != 0 && r.fromProc != 0 && r.fromProc <= 250 && !runTime_.Has(r.targetModule);
  }
  // A packed reference from a procedure that pruning may take references
  // from (IsPrunable, but for the run-time support, which is known only
  // once every module is loaded).
  static bool FromPrunableSource(std::uint32_t packedWord) {
    return (packedWord & 0xFF00) != 0 && (packedWord & 0xFF) - 1u < 250u;
  }
  // Room in the tables by id for every module there is.
  void Grow(std::uint16_t moduleCount);
  bool RefersOut(std::uint32_t id) const { return (refersOut_[id >> 6] >> (id & 63)) & 1; }

  WordsInMemory ownWords_;
  ReferenceWordStore* words_ = &ownWords_;
  std::vector<ReferenceBlock> blocks_;
  std::vector<Reference> unusualReferences_;  // those that do not pack
  // Per id: how many references (left) name it.
  NameCounts names_;
  // Per id, a bit: references that pruning could take out may come from it.
  std::vector<std::uint64_t> refersOut_;
  std::uint16_t moduleCount_ = 0;
  RunTimeSupport runTime_;
};

}  // namespace tarvik
