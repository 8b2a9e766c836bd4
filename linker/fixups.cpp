// Fixups: import numbers become global module numbers right after a module is
// loaded (AdjustModule); once the layout is known every placeholder gets its
// final value and the relocation entries are counted (ApplyFixups).
#include <algorithm>

#include "common/console.h"
#include "linker/linker.h"

namespace tarvik {

std::uint16_t Linker::ActualMod(std::uint16_t localNumber) {
  if (localNumber == 0) return currentModule_->number;
  if (localNumber < moduleByCurnum_.size() && moduleByCurnum_[localNumber] != 0) return moduleByCurnum_[localNumber];
  if (localNumber == kNoCurnum) {
    // Every module that neither is being loaded nor was just imported still
    // carries 0FFFFH; the first of them answers.
    for (const Module& m : modules_)
      if (m.curnum == kNoCurnum) return m.number;
  }
  Fatal("bad curnum in ActualMod", m2::FormatCard(localNumber, 6));
}

std::uint16_t Linker::OffsetInProc(std::uint16_t offset) {
  const std::vector<Proc>& procs = currentModule_->procs;
  // The first procedure that ends after the offset. Procedures lie back to
  // back, so their ends ascend: look next to the last answer, else search.
  auto endsAfter = [&](std::size_t i) { return offset < procs[i].offset + procs[i].size; };
  std::size_t i = offsetInProcHint_;
  if (i < procs.size() && endsAfter(i) && (i == 0 || !endsAfter(i - 1))) return procs[i].number;
  auto it = std::upper_bound(procs.begin(), procs.end(), offset,
                             [](std::uint16_t o, const Proc& p) { return o < p.offset + p.size; });
  if (it == procs.end()) Fatal("bad OffsetInProc offset");
  offsetInProcHint_ = static_cast<std::size_t>(it - procs.begin());
  return it->number;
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
  for (std::uint16_t number : importedNow_) claim(*byNumber_[number - 1u]);

  auto nearWord = [&](std::uint16_t v) -> std::uint16_t {
    std::uint16_t module = ActualMod(static_cast<std::uint16_t>(v >> 8));
    if (module > 255) Fatal("module number > 255 in a near reference");
    return static_cast<std::uint16_t>((module << 8) | (v & 0xFF));
  };
  for (std::uint16_t o : m.dataFixes) PokeData(o, ActualMod(PeekData(o)));
  for (std::uint16_t o : m.codeFixes) {
    std::uint16_t at = static_cast<std::uint16_t>(o + 2);
    PokeCode(at, ActualMod(PeekCode(at)));
    if (options_.optimize) AddReference({PeekCode(at), PeekCode(o), m.number, OffsetInProc(o)});
  }
  for (std::uint16_t o : m.nearFixes) {
    std::uint16_t v = PeekCode(o);
    std::uint16_t adjusted = nearWord(v);
    PokeCode(o, adjusted);
    if (options_.optimize)
      AddReference({static_cast<std::uint16_t>(adjusted >> 8), static_cast<std::uint16_t>(v & 0xFF), m.number,
                    OffsetInProc(o)});
  }
  for (std::uint16_t o : m.procFixes) {
    std::uint16_t at = static_cast<std::uint16_t>(o + 2);
    PokeData(at, ActualMod(PeekData(at)));
    if (options_.optimize) AddReference({PeekData(at), PeekData(o), m.number, 0});
  }
  for (std::uint16_t o : m.nearProcFixes) {
    std::uint16_t v = PeekData(o);
    std::uint16_t adjusted = nearWord(v);
    PokeData(o, adjusted);
    if (options_.optimize)
      AddReference({static_cast<std::uint16_t>(adjusted >> 8), static_cast<std::uint16_t>(v & 0xFF), m.number, 0});
  }
  for (DataReloc& r : m.dataRelocs) r.module = ActualMod(r.module);
}

void Linker::ApplyFixups() {
  relocationCount_ = 0;
  const Module& first = modules_.front();
  for (Module& m : modules_) {
    currentModule_ = &m;
    SwapIn(m);
    for (std::uint16_t& o : m.codeFixes) {
      std::uint16_t at = static_cast<std::uint16_t>(o + 2);
      Module& target = ModP(PeekCode(at));
      PokeCode(at, target.codePara);
      PokeCode(o, ProcP(target, PeekCode(o)).offset);
      o = at;
      ++relocationCount_;
    }
    for (std::uint16_t o : m.nearFixes) {
      std::uint16_t v = PeekCode(o);
      Module& target = ModP(static_cast<std::uint16_t>(v >> 8));
      const Proc& p = ProcP(target, static_cast<std::uint16_t>(v & 0xFF));
      auto caller = static_cast<std::uint16_t>((m.codePara - first.codePara) * 16 + o);
      auto address = static_cast<std::uint16_t>((target.codePara - first.codePara) * 16 + p.offset);
      PokeCode(o, static_cast<std::uint16_t>(address - (caller + 2)));
    }
    // The data-segment word at offset 0 needs relocating too.
    m.codeFixes.insert(m.codeFixes.begin(), 0);
    heap_.Allocate(HeapModel::kFixRecord);
    ++relocationCount_;
    for (std::uint16_t o : m.dataFixes) {
      PokeData(o, ModP(PeekData(o)).dataPara);
      ++relocationCount_;
    }
    for (std::uint16_t& o : m.procFixes) {
      std::uint16_t at = static_cast<std::uint16_t>(o + 2);
      Module& target = ModP(PeekData(at));
      PokeData(at, target.codePara);
      PokeData(o, ProcP(target, PeekData(o)).offset);
      o = at;
      ++relocationCount_;
    }
    for (std::uint16_t o : m.nearProcFixes) {
      std::uint16_t v = PeekData(o);
      Module& target = ModP(static_cast<std::uint16_t>(v >> 8));
      const Proc& p = ProcP(target, static_cast<std::uint16_t>(v & 0xFF));
      PokeData(o, static_cast<std::uint16_t>((target.codePara - first.codePara) * 16 + p.offset));
    }
    for (const DataReloc& r : m.dataRelocs) {
      const Module& target = ModP(r.module);
      PokeCode(r.offset, static_cast<std::uint16_t>(PeekCode(r.offset) + (target.dataPara - first.dataPara) * 16));
    }
    corePara_ = static_cast<std::uint16_t>(m.dataPara + m.dataSize / 16);
    SwapOut(m);
  }
}

}  // namespace tarvik
