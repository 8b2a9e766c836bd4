// Fixups: import numbers become global module numbers right after a module is
// loaded (AdjustModule); once the layout is known every placeholder gets its
// final value and the relocation entries are counted (ApplyFixups).
#include <algorithm>
#include <cstring>

#include "common/console.h"
#include "linker/program.h"

namespace tarvik {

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
