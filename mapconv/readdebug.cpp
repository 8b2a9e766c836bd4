// ReadDebugFile: the whole debug file into the name pool and the module,
// procedure and line tables, record by record, before any map is written.
#include <sys/stat.h>

#include <optional>

#include "common/files.h"
#include "common/hostfs.h"
#include "mapconv/mapconverter.h"

namespace m2::mapconv {

void Abort(std::string_view message) { throw MapAbort{std::string(message)}; }

void MapConverter::ReadDebugFile(const std::string& dbgFileName) {
  File file;
  if (std::optional<std::string> hostPath = ResolveExistingFile(dbgFileName)) file = File::OpenRead(*hostPath);
  if (!file.IsOpen()) Abort("cannot open dbg file");
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) == 0) dbgFileId_.emplace(st.st_dev, st.st_ino);
  dbg::DbgReader reader(std::move(file));
  ReadDebugData(reader);
  reader.Close();
}

void MapConverter::ReadDebugData(dbg::DbgReader& reader) {
  try {
    ReadRecords(reader);
  } catch (const dbg::DbgReadError& fault) {
    Abort(fault.what());
  }
  std::vector<dbg::NameIndex> procNames;
  procNames.reserve(2 * mapProcCount_);
  for (unsigned k = 1; k <= mapProcCount_; ++k) {
    procNames.push_back(procs_[k].ownerModule);
    procNames.push_back(procs_[k].name);
  }
  nameOrder_.Build(nameSpace_, std::move(procNames));
}

void MapConverter::ReadRecords(dbg::DbgReader& reader) {
  unsigned key = 0;
  reader.ReadDbgKey(key);  // an empty file leaves the key at 0
  std::optional<dbg::MemoryModel> model = dbg::ModelFromKey(key);
  if (!model) Abort("bad dbg file");
  reader.ReadDbgWord(entryOffset_);
  reader.ReadDbgWord(entrySegment_);
  isLarge_ = *model == dbg::MemoryModel::Large;
  isSmall_ = *model == dbg::MemoryModel::Small;

  reader.ReadDbgKey(key);
  while (!reader.dbgEof()) {
    switch (key) {
      case dbg::kModuleKey: ReadModuleGroup(reader, key); break;
      case dbg::kDataModuleKey: ReadDataModule(reader, key); break;
      default: Abort("bad key in dbg file");
    }
  }
}

// A module record with the procedure records (each optionally followed by
// one line-number record) of its group. Leaves the first key after the group
// in `key`.
void MapConverter::ReadModuleGroup(dbg::DbgReader& reader, unsigned& key) {
  if (++mapModuleCount_ > kMaxModules) Abort("too many modules");
  MapModule& m = modules_[mapModuleCount_];
  m.name = reader.ReadDbgName(nameSpace_);
  reader.ReadDbgWord(m.codePara);
  reader.ReadDbgWord(m.codeSize);

  std::uint16_t word = 0;
  reader.ReadDbgKey(key);
  while (!reader.dbgEof() && key == dbg::kProcKey) {
    if (++mapProcCount_ > kMaxProcs) Abort("too many procedures");
    MapProc& p = procs_[mapProcCount_];
    p.ownerModule = m.name;
    p.name = reader.ReadDbgName(nameSpace_);
    reader.ReadDbgWord(p.offset);
    p.codePara = m.codePara;

    reader.ReadDbgKey(key);
    if (key == dbg::kLineKey) {
      reader.ReadDbgWord(word);
      while (word != 0) {
        LineNode& node = m.lines.emplace_back();
        node.line = word;
        reader.ReadDbgWord(node.offset);
        reader.ReadDbgWord(word);
      }
      reader.ReadDbgKey(key);
    }
  }
}

// A data module record gives its data segment to the first module of that
// name; the module record must have come before it.
void MapConverter::ReadDataModule(dbg::DbgReader& reader, unsigned& key) {
  dbg::NameIndex name = reader.ReadDbgName(nameSpace_);
  unsigned entry = 1;
  for (;; ++entry) {
    if (entry > mapModuleCount_) Abort("unexpected data module in dbg file");
    if (modules_[entry].name == name) break;
  }
  reader.ReadDbgWord(modules_[entry].dataPara);
  reader.ReadDbgWord(modules_[entry].dataSize);
  reader.ReadDbgKey(key);
}

}  // namespace m2::mapconv
