/*
 * Follows the import comments of each object file to fill the module table, breadth first from
 * entry 0. For each entry in turn, OpenObjectFile looks for the file on the search path and shows
 * where it was found. ScanRecords then reads the file's records and appends each newly imported
 * name. Scanning appends to the table while Walk moves through it by index, and the one shared
 * reader is closed before the next entry.
 */
#include "respgen/import_walk.h"

#include "common/files.h"
#include "common/hostfs.h"
#include "respgen/stop.h"

namespace pellund {

void ScanRecords(ObjectReader& reader, ModuleTable& table) {
  for (;;) {
    // The end of the file is read as type 0, so a file without MODEND ends the scan the way a 00H
    // record does.
    std::uint8_t recordType = reader.atEnd() ? 0 : reader.ReadByte();
    if (recordType == kModendRecord || recordType == 0) return;
    std::uint16_t length = reader.ReadWord();
    if (recordType != kComentRecord) {
      reader.SkipBytes(length);
      continue;
    }
    // Too short to hold a comment class and a name.
    if (length <= 3) {
      reader.SkipBytes(length);
      continue;
    }
    if (reader.ReadWord() != kImportComment) {
      // The length counts the comment word just read, so 2 is taken off; the checksum is among the
      // bytes skipped.
      reader.SkipBytes(length - 2u);
      continue;
    }
    // The name runs up to the checksum byte; only 8 characters are kept.
    ModuleName name{};
    // A length of 11 holds the 2-byte comment word, 8 name bytes and the checksum, so nameLength
    // is 8.
    std::size_t nameLength = length - 3u;
    for (std::size_t k = 0; k < nameLength; ++k) {
      char c = static_cast<char>(reader.ReadByte());
      // Characters past the eighth are still read, to keep the reader in step, but they are
      // dropped.
      if (k < name.size()) name[k] = c;
    }
    reader.ReadByte();  // checksum
    table.AddModule(name);
  }
}

ImportWalk::ImportWalk(ModuleTable& table, m2::TextOutput& console, std::vector<std::string> searchPath)
    : table_(table), console_(console), searchPath_(std::move(searchPath)) {}

void ImportWalk::Walk() {
  // lastModule() is read again on each pass, so entries that a scan appends are scanned in the
  // same walk.
  for (int i = 0; i <= table_.lastModule(); ++i)
    if (!table_[i].processed) ScanObjectFile(i);
}

void ImportWalk::ScanObjectFile(int i) {
  OpenObjectFile(i);
  table_[i].processed = true;
  ScanRecords(reader_, table_);
  reader_.Close();
}

void ImportWalk::OpenObjectFile(int i) {
  ModuleEntry& entry = table_[i];
  std::string_view moduleName = NameText(entry.moduleName);
  std::string fileName = std::string(moduleName) + ".OBJ";
  std::optional<m2::FoundFile> found = m2::FindOnSearchPath(fileName, searchPath_);
  if (!found) throw PellundStop{StopReason::CannotFind, std::string(moduleName)};
  entry.objectFile = found->shownName;
  m2::File file = m2::File::OpenRead(found->hostPath);
  if (!file.IsOpen()) throw PellundStop{StopReason::CannotOpen, entry.objectFile};
  console_.WriteString(moduleName);
  console_.WriteString(" ... in ... ");
  console_.WriteString(entry.objectFile);
  console_.WriteLn();
  reader_.Open(std::make_unique<FileSource>(std::move(file)), entry.objectFile);
}

}  // namespace pellund
