// The modules of a program in the order in which they were first seen: the
// main module in entry 0, then every module it imports, each once.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pellund {

inline constexpr std::size_t kModuleNameSize = 8;
inline constexpr int kMaxModules = 256;

// Eight characters; a shorter name ends with a NUL, an 8-character one has none.
using ModuleName = std::array<char, kModuleNameSize>;

// The first 8 characters of `text`, NUL-padded.
ModuleName MakeModuleName(std::string_view text);
// The characters of a name up to its first NUL.
std::string_view NameText(const ModuleName& name);

struct ModuleEntry {
  bool processed = false;
  ModuleName moduleName{};
  std::string objectFile;  // the path under which the object file was found
};

class ModuleTable {
 public:
  // Makes `name` the main module in entry 0 and empties the rest.
  void Start(const ModuleName& name);
  // Appends a new entry unless the name is in the table already (exact
  // comparison, case matters). A 257th module stops the run.
  void AddModule(const ModuleName& name);

  int lastModule() const { return lastModule_; }
  ModuleEntry& operator[](int i) { return entries_[static_cast<std::size_t>(i)]; }
  const ModuleEntry& operator[](int i) const { return entries_[static_cast<std::size_t>(i)]; }

 private:
  std::array<ModuleEntry, kMaxModules> entries_{};
  int lastModule_ = 0;
};

}  // namespace pellund
