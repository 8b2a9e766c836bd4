// Fixups: import numbers become global module numbers right after a module is
// loaded (AdjustModule); once the layout is known every placeholder gets its
// final value and the relocation entries are counted (ApplyFixups).
#include <algorithm>
#include <cstring>

#include "common/console.h"
#include "linker/linker.h"

namespace tarvik {

std::uint16_t Linker::ActualModNotImported(std::uint16_t localNumber) {
  if (localNumber == kNoCurnum) {
    // Every module that neither is being loaded nor was just imported still
    // carries 0FFFFH; the first of them answers.
    for (const Module& m : program_.modules)
      if (m.curnum == kNoCurnum) return m.number;
  }
  Fatal("bad curnum in ActualMod", m2::FormatCard(localNumber, 6));
}

void Linker::AdjustModule() {
  Module& m = *currentModule_;
  moduleByCurnum_.assign(256, 0);
  auto claim = [&](const Module& owner) {
    if (owner.curnum < moduleByCurnum_.size()) {
      std::uint16_t& slot = moduleByCurnum_[owner.curnum];
      if (slot == 0 || owner.number < slot) slot = owner.number;
    }
  };
  claim(m);
  for (std::uint16_t number : importedNow_) claim(*program_.byNumber[number - 1u]);

  const LinkContext c = Context();
  const Words code = Words::Code(c, m), data = Words::Data(c, m);
  auto nearWord = [&](std::uint16_t v) -> std::uint16_t {
    std::uint16_t module = ActualMod(static_cast<std::uint16_t>(v >> 8));
    if (module > 255) Fatal("module number > 255 in a near reference");
    return static_cast<std::uint16_t>((module << 8) | (v & 0xFF));
  };
  const bool optimize = options_.optimize;
  referenceKeys_.Clear();
  // OffsetInProc for the references of "/O": the number of the first
  // procedure whose end lies above a code offset. A table of it for every
  // offset up to the last end answers each fix at once.
  if (optimize) {
    procNumberAt_.clear();
    for (const Proc& p : m.procs) {
      std::size_t end = std::min<std::size_t>(std::size_t{p.offset} + p.size, 0x10000);
      if (end > procNumberAt_.size()) procNumberAt_.resize(end, static_cast<std::uint8_t>(p.number));
    }
  }
  auto offsetInProc = [&](std::uint16_t o) {
    if (o >= procNumberAt_.size()) Fatal("bad OffsetInProc offset");
    return procNumberAt_[o];
  };
  // The module's references gather in a buffer that keeps its memory from
  // module to module, with room for a reference per fix; the list then takes
  // a block of exactly their number (ReferenceGraph::Keep).
  std::vector<std::uint32_t>& added = moduleReferences_;
  if (optimize) {
    added.clear();
    added.reserve(m.codeFixes.size() + m.nearFixes.size() + m.procFixes.size() + m.nearProcFixes.size());
  }
  // Every reference comes from this module, so equal references can only
  // meet within it: the key leaves the module out. A reference to the
  // module itself whose numbers take a byte each, and so packs into a word
  // naming the module, has a bit of its own instead.
  std::uint64_t* const ownPairs = ownReferencePairs_.data();
  const std::uint16_t own = m.number <= 0xFF ? m.number : 0xFFFF;
  auto addReference = [&](std::uint16_t targetModule, std::uint16_t targetProc, std::uint16_t fromProc)
      __attribute__((always_inline)) {
    if (targetModule == own && (targetProc | fromProc) <= 0xFF) [[likely]] {
      const std::uint32_t pair = static_cast<std::uint32_t>(targetProc) << 8 | fromProc;
      std::uint64_t& word = ownPairs[pair >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (pair & 63);
      if (word & bit) return;
      word |= bit;
      added.push_back(static_cast<std::uint32_t>(own) << 16 | pair);
      return;
    }
    std::uint64_t key =
        (static_cast<std::uint64_t>(targetModule) << 32) | (static_cast<std::uint64_t>(targetProc) << 16) | fromProc;
    if (referenceKeys_.Insert(key))
      added.push_back(graph_.Pack(Reference{targetModule, targetProc, m.number, fromProc}));
  };
  for (std::uint16_t o : m.dataFixes) data.Poke(o, ActualMod(data.Peek(o)));
  for (std::uint16_t o : m.codeFixes) {
    auto at = static_cast<std::uint16_t>(o + 2);
    code.Poke(at, ActualMod(code.Peek(at)));
    if (optimize) addReference(code.Peek(at), code.Peek(o), offsetInProc(o));
  }
  for (std::uint16_t o : m.nearFixes) {
    std::uint16_t v = code.Peek(o);
    std::uint16_t adjusted = nearWord(v);
    code.Poke(o, adjusted);
    if (optimize)
      addReference(static_cast<std::uint16_t>(adjusted >> 8), static_cast<std::uint16_t>(v & 0xFF), offsetInProc(o));
  }
  for (std::uint16_t o : m.procFixes) {
    auto at = static_cast<std::uint16_t>(o + 2);
    data.Poke(at, ActualMod(data.Peek(at)));
    if (optimize) addReference(data.Peek(at), data.Peek(o), 0);
  }
  for (std::uint16_t o : m.nearProcFixes) {
    std::uint16_t v = data.Peek(o);
    std::uint16_t adjusted = nearWord(v);
    data.Poke(o, adjusted);
    if (optimize) addReference(static_cast<std::uint16_t>(adjusted >> 8), static_cast<std::uint16_t>(v & 0xFF), 0);
  }
  for (DataReloc& r : m.dataRelocs) r.module = ActualMod(r.module);
  // The bits go clear again for the next module. (Unusual words lie at
  // kUnusualReference and above: none of them names the module that way.)
  if (optimize && own <= 0xFF)
    for (std::uint32_t word : added)
      if ((word >> 16) == own) ownPairs[(word & 0xFFFF) >> 6] = 0;
  if (optimize && !added.empty()) {
    graph_.Keep(m.number, added, program_.moduleCount);
    heap_.Allocate(HeapModel::kReferenceRecord, added.size());
  }
}

void ApplyFixups(LinkContext& c) {
  c.program.relocationCount = 0;
  const std::uint16_t firstCodePara = c.program.modules.front().codePara,
                      firstDataPara = c.program.modules.front().dataPara;
  // What the fixups need of every module, by number, in one table of a few
  // KB rather than spread over the module records: ModP and ProcOffset on it.
  struct Target {
    const std::uint16_t* offsets;  // offsetByNumber
    std::uint32_t numbers;
    std::uint16_t codePara, dataPara;
  };
  std::vector<Target> targets;
  targets.reserve(c.program.byNumber.size());
  for (const Module* t : c.program.byNumber)
    targets.push_back(Target{t->offsetByNumber.data(), static_cast<std::uint32_t>(t->offsetByNumber.size()),
                             t->codePara, t->dataPara});
  auto modP = [&](std::uint16_t number) -> const Target& {
    if (number - 1u >= targets.size()) c.ModuleNotFound(number);
    return targets[number - 1u];
  };
  auto procOffset = [&](const Target& target, std::uint16_t number) {
    if (number >= target.numbers || target.offsets[number] == kNoProc) [[unlikely]] {
      const Module& module = *c.program.byNumber[static_cast<std::size_t>(&target - targets.data())];
      if (!module.HasProcNumber(number)) c.ProcNotFound(module, number);
    }
    return target.offsets[number];
  };
  for (Module& m : c.program.modules) {
    c.storage.CodeWithFillersIn(m);
    c.storage.TablesIn(m, kFixTables);
    const Words code = Words::Code(c, m), data = Words::Data(c, m);
    std::uint32_t relocations = 0;
    // A far pointer (procedure number, module number) becomes offset and
    // segment; DOS relocates its segment word (kFarPointerSegment).
    auto farPointer = [&](const Words& words, std::uint16_t o) {
      auto at = static_cast<std::uint16_t>(o + 2);
      const Target& target = modP(words.Peek(at));
      words.Poke(at, target.codePara);
      words.Poke(o, procOffset(target, words.Peek(o)));
      ++relocations;
    };
    // A near reference (module number * 256 + procedure number): the
    // procedure's address from the start of the first code segment.
    auto nearAddress = [&](std::uint16_t v) {
      const Target& target = modP(static_cast<std::uint16_t>(v >> 8));
      std::uint16_t offset = procOffset(target, static_cast<std::uint16_t>(v & 0xFF));
      return static_cast<std::uint16_t>((target.codePara - firstCodePara) * 16 + offset);
    };
    for (std::uint16_t o : m.codeFixes) farPointer(code, o);
    const auto here = static_cast<std::uint16_t>((m.codePara - firstCodePara) * 16);
    for (std::uint16_t o : m.nearFixes) {
      auto caller = static_cast<std::uint16_t>(here + o);
      code.Poke(o, static_cast<std::uint16_t>(nearAddress(code.Peek(o)) - (caller + 2)));
    }
    // The data-segment word at offset 0 needs relocating too: its entry
    // comes first in the code segment's list.
    c.heap.Allocate(HeapModel::kFixRecord);
    ++relocations;
    for (std::uint16_t o : m.dataFixes) {
      data.Poke(o, modP(data.Peek(o)).dataPara);
      ++relocations;
    }
    for (std::uint16_t o : m.procFixes) farPointer(data, o);
    for (std::uint16_t o : m.nearProcFixes) data.Poke(o, nearAddress(data.Peek(o)));
    for (const DataReloc& r : m.dataRelocs) {
      const Target& target = modP(r.module);
      code.Poke(r.offset, static_cast<std::uint16_t>(code.Peek(r.offset) + (target.dataPara - firstDataPara) * 16));
    }
    c.program.relocationCount += relocations;
    c.program.corePara = static_cast<std::uint16_t>(m.dataPara + m.dataSize / 16);
    c.storage.TablesAway(m, kFixTables, TablesState::Unchanged);
    c.storage.CodeOut(m);
  }
  c.storage.EndPhase();
}

}  // namespace tarvik
