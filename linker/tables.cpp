#include "linker/tables.h"

namespace tarvik {

void Module::IndexNewNumber(std::uint16_t procNumber) {
  firstProcByNumber.resize(static_cast<std::size_t>(procNumber) + 1, -1);
  offsetByNumber.resize(static_cast<std::size_t>(procNumber) + 1, kNoProc);
}

// A procedure whose number is not the next: a number skipped or one seen
// before.
void Module::AppendProcOutOfTurn(const Proc& proc) {
  if (proc.number > firstProcByNumber.size()) IndexNewNumber(proc.number);
  if (firstProcByNumber[proc.number] < 0) {
    firstProcByNumber[proc.number] = static_cast<std::int32_t>(procs.size());
    SetOffset(proc);
  }
  procs.push_back(proc);
}

void Module::IndexProcs() {
  std::size_t numbers = 0;
  for (const Proc& p : procs) numbers = p.number >= numbers ? p.number + std::size_t{1} : numbers;
  offsetByNumber.assign(numbers, kNoProc);
  numbersAtFFFF.clear();
  // Backwards, so that the first of each number stays; a procedure at
  // 0FFFFH (rare) needs its number listed, which the forward walk does.
  bool atFFFF = false;
  for (std::size_t i = procs.size(); i-- > 0;) {
    offsetByNumber[procs[i].number] = procs[i].offset;
    atFFFF |= procs[i].offset == kNoProc;
  }
  if (!atFFFF) return;
  offsetByNumber.assign(numbers, kNoProc);
  for (const Proc& p : procs)
    if (!HasProcNumber(p.number)) SetOffset(p);
}

}  // namespace tarvik
