/*
 * Keeps module names as 8-character arrays padded with NUL, and keeps the modules in the order
 * first seen. AddModule compares only the text before the first NUL.
 */
#include "respgen/module_table.h"

#include <algorithm>

#include "common/text.h"
#include "respgen/stop.h"

namespace pellund {

ModuleName MakeModuleName(std::string_view text) {
  ModuleName name{};
  std::copy_n(text.begin(), std::min(text.size(), kModuleNameSize), name.begin());
  return name;
}

std::string_view NameText(const ModuleName& name) { return m2::UpToNul(std::string_view(name.data(), name.size())); }

void ModuleTable::Start(const ModuleName& name) {
  for (int i = 0; i <= lastModule_; ++i) (*this)[i] = ModuleEntry{};
  lastModule_ = 0;
  entries_[0].moduleName = name;
}

void ModuleTable::AddModule(const ModuleName& name) {
  std::string_view wanted = NameText(name);
  for (int j = 0; j <= lastModule_; ++j)
    if (NameText((*this)[j].moduleName) == wanted) return;
  // The check comes before the increment, so entries 0 to 255 fill up and the 257th distinct name
  // stops the run.
  if (lastModule_ + 1 >= kMaxModules) throw PellundStop{StopReason::TooManyModules, std::string(wanted)};
  ++lastModule_;
  ModuleEntry& entry = (*this)[lastModule_];
  entry.processed = false;
  entry.moduleName = name;
  entry.objectFile.clear();
}

}  // namespace pellund
