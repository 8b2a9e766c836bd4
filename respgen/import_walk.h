// Finds every module of a program by following the import comments of the
// OMF object files, from the main module outwards, breadth first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/console.h"
#include "respgen/module_table.h"
#include "respgen/object_reader.h"

namespace pellund {

inline constexpr std::uint8_t kComentRecord = 0x88;
inline constexpr std::uint8_t kModendRecord = 0x8A;
// Comment type 71H followed by comment class C0H, read as one word.
inline constexpr std::uint16_t kImportComment = 0xC071;

// Reads records from the open file up to MODEND, a record of type 00H or
// the end of the file, and adds the module named by each import comment.
void ScanRecords(ObjectReader& reader, ModuleTable& table);

class ImportWalk {
 public:
  // `searchPath`: the directories of M2LIB, in order.
  ImportWalk(ModuleTable& table, m2::TextOutput& console, std::vector<std::string> searchPath);

  // Scans every module of the table once, including those that scanning adds.
  void Walk();
  // Scans the object file of entry i and adds every module it imports.
  void ScanObjectFile(int i);
  // Locates and opens the object file of entry i, shows where it was found
  // and fills the reader's buffer.
  void OpenObjectFile(int i);

 private:
  ModuleTable& table_;
  m2::TextOutput& console_;
  std::vector<std::string> searchPath_;
  ObjectReader reader_;
};

}  // namespace pellund
