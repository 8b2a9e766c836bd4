#include "linker/tables.h"

namespace tarvik {

void Module::IndexNewNumber(std::uint16_t procNumber) {
  firstProcByNumber.resize(static_cast<std::size_t>(procNumber) + 1, -1);
  offsetByNumber.resize(static_cast<std::size_t>(procNumber) + 1, kNoProc);
}

void Module::IndexProcs() {
  std::size_t numbers = 0;
  for (const Proc& p : procs) numbers = p.number >= numbers ? p.number + std::size_t{1} : numbers;
  offsetByNumber.assign(numbers, kNoProc);
  for (std::size_t i = procs.size(); i-- > 0;) offsetByNumber[procs[i].number] = procs[i].offset;
}

}  // namespace tarvik
