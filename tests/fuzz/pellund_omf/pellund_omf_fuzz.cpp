// The OMF reader and the import-comment scan on arbitrary object files: the
// scan either ends or stops with one of its own stops, and the module table
// stays within its 256 entries with every name once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "respgen/import_walk.h"
#include "respgen/module_table.h"
#include "respgen/object_reader.h"
#include "respgen/stop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellund;
  ModuleTable table;
  table.Start(MakeModuleName("MAIN"));
  ObjectReader reader;
  reader.Open(std::make_unique<MemorySource>(std::span<const std::uint8_t>(data, size)), "FUZZ.OBJ");
  try {
    ScanRecords(reader, table);
  } catch (const PellundStop& stop) {
    if (stop.reason != StopReason::PastEndOfFile && stop.reason != StopReason::TooManyModules) __builtin_trap();
  }
  if (table.lastModule() < 0 || table.lastModule() >= kMaxModules) __builtin_trap();
  std::set<std::string> seen;
  for (int i = 0; i <= table.lastModule(); ++i)
    if (!seen.insert(std::string(NameText(table[i].moduleName))).second) __builtin_trap();
  return 0;
}
