#include "linker/tables.h"

namespace tarvik {

void Module::AppendProc(const Proc& proc) {
  if (proc.number >= firstProcByNumber.size()) firstProcByNumber.resize(static_cast<std::size_t>(proc.number) + 1, -1);
  if (firstProcByNumber[proc.number] < 0) firstProcByNumber[proc.number] = static_cast<std::int32_t>(procs.size());
  procs.push_back(proc);
}

void Module::IndexProcs() {
  std::uint16_t highest = 0;
  for (const Proc& p : procs) highest = p.number > highest ? p.number : highest;
  firstProcByNumber.assign(static_cast<std::size_t>(highest) + 1, -1);
  for (std::size_t i = procs.size(); i-- > 0;) firstProcByNumber[procs[i].number] = static_cast<std::int32_t>(i);
}

}  // namespace tarvik
