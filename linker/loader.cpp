// Loading: finding each module's file, reading its records into the tables,
// the import and key rules, and the run-time support images.
#include <algorithm>
#include <cstring>

#include "common/hostfs.h"
#include "linker/linker.h"

namespace tarvik {

namespace {

constexpr std::uint16_t kMaxSegment = 0xFFF0;  // largest segment whose rounded size fits 16 bits

bool IsBinaryName(const std::string& name) { return name == "M2REALS" || name == "M2LONGS" || name == "M2PROCS"; }

}  // namespace

void Linker::LoadModule(Module& module) {
  currentModule_ = &module;
  module.loaded = true;
  out_.WriteString("Loading ");
  out_.WriteString(module.name);
  if (IsBinaryName(module.name)) {
    std::uint16_t& special = module.name == "M2REALS"   ? program_.runTime.reals
                             : module.name == "M2LONGS" ? program_.runTime.longs
                                                        : program_.runTime.procs;
    special = module.number;
    LoadBinaryModule(module);
    return;
  }
  OpenObjectFile(module.name);
  LendLoadBuffers(module);
  codePieces_.clear();
  ReadHeader(module);
  // Fix records, data relocs, procedures and line numbers are nearly all of
  // a file: runs of them are taken straight from the buffer, as long as a
  // byte is left after each (so that no refill falls due).
  std::vector<std::uint16_t>* fixLists[16] = {};
  fixLists[3] = &module.dataFixes;
  fixLists[4] = &module.codeFixes;
  fixLists[6] = &module.procFixes;
  fixLists[7] = &module.nearFixes;
  fixLists[12] = &module.nearProcFixes;
  for (;;) {
    const std::uint8_t* start = reader_.Here();
    const std::uint8_t* p = start;
    const std::uint8_t* end = start + reader_.Ahead();
    for (;;) {
      if (end - p > 3 && p[0] < 16 && fixLists[p[0]] != nullptr) {
        fixLists[p[0]]->push_back(static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
        p += 3;
      } else if (end - p > 4 && p[0] == 10) {
        module.dataRelocs.push_back(DataReloc{static_cast<std::uint16_t>(p[1] | (p[2] << 8)), p[3]});
        p += 4;
      } else if (const std::uint8_t* next = TakeProcedure(module, p, end)) {
        p = next;
      } else if (end - p > 4 && p[0] == 8 && !options_.lineInfo) {
        // Line numbers without "/L": skipped, the procedure's number and the
        // words up to a zero one (ReadLineNumbers).
        const std::uint8_t* zero = ObjectReader::FindZeroWord(p + 2, end);
        if (zero == nullptr) break;
        p = zero + 2;
      } else {
        break;
      }
    }
    if (p != start) {
      reader_.Advance(static_cast<std::size_t>(p - start));
      continue;
    }
    std::uint8_t kind = reader_.NextKind();
    switch (kind) {
      case 1: ReadImport(); break;
      case 2: ReadProcedure(module); break;
      case 3:
      case 4:
      case 6:
      case 7:
      case 12: fixLists[kind]->push_back(reader_.ReadWord()); break;
      case 5: ReadData(module); break;
      case 8: ReadLineNumbers(module); break;
      case 10: {
        std::uint16_t offset = reader_.ReadWord();
        module.dataRelocs.push_back(DataReloc{offset, reader_.ReadByte()});
        break;
      }
      case 13: {
        reader_.Close();
        heap_.Allocate(HeapModel::kFixRecord, module.dataFixes.size() + module.codeFixes.size() +
                                                  module.nearFixes.size() + module.procFixes.size() +
                                                  module.nearProcFixes.size());
        heap_.Allocate(HeapModel::kDataRelocRecord, module.dataRelocs.size());
        KeepExactTables(module);
        AdjustModule();
        return;
      }
      default: Fatal("bad symbol in file");
    }
  }
}

void Linker::LendLoadBuffers(Module& module) {
  module.firstProcByNumber = std::move(loadBuffers_.firstProcByNumber);
  module.firstProcByNumber.clear();
  module.offsetByNumber = std::move(loadBuffers_.offsetByNumber);
  module.offsetByNumber.clear();
  storage_->LendTables(module);
}

void Linker::KeepExactTables(Module& module) {
  LoadBuffers& b = loadBuffers_;
  b.firstProcByNumber.swap(module.firstProcByNumber);  // needed no more
  b.firstProcByNumber.clear();
  // The module keeps a copy of exactly its size; the buffer gets its
  // capacity back for the next module.
  b.offsetByNumber = std::move(module.offsetByNumber);
  module.offsetByNumber = std::vector<std::uint16_t>();
  module.offsetByNumber.reserve(b.offsetByNumber.size());
  module.offsetByNumber.assign(b.offsetByNumber.begin(), b.offsetByNumber.end());
  b.offsetByNumber.clear();
  storage_->KeepTables(module, codePieces_);
}

void Linker::OpenObjectFile(const std::string& moduleName) {
  std::string fileName = moduleName + ".M2O";
  // The usual case, the file under its own name where the link runs, takes
  // one open; any other goes the whole way of the search.
  std::string hostPath = m2::ToHostPath(fileName);
  m2::File file = m2::File::OpenReadIfOrdinary(hostPath);
  std::optional<m2::FoundFile> found;
  if (file.IsOpen()) {
    found = m2::FoundFile{fileName, std::move(hostPath)};
  } else {
    found = m2::FindOnPath(fileName, "M2LIB");
    if (!found) throw LinkError{StopKind::CannotFind, moduleName, "", 0};
    file = m2::File::OpenRead(found->hostPath);
    if (!file.IsOpen()) throw LinkError{StopKind::CannotOpen, found->shownName, "", 0};
  }
  out_.WriteString(" ... from ... ");
  out_.WriteString(found->shownName);
  out_.WriteLn();
  reader_.Open(std::move(file));
}

void Linker::ReadHeader(Module& module) {
  std::uint8_t model = reader_.NextKind();
  if (model != kLargeModel && model != kMediumModel && model != kSmallModel) Fatal("bad module header");
  if (!program_.memoryModel) program_.memoryModel = model;
  else if (*program_.memoryModel != model) Fatal("wrong memory model");
  std::string name = reader_.ReadName();
  if (module.isMain) RenameModule(module, std::move(name));
  else if (name != module.name) Fatal("wrong module name in module header");
  ApplyHeaderKey(module, reader_.ReadLong());
}

void Linker::ApplyHeaderKey(Module& module, std::uint32_t key) {
  if (module.key == 0) module.key = key;
  else if (!options_.ignoreKeys && module.key != key) Fatal("incompatible module");
}

void Linker::ReadImport() {
  std::uint8_t importNumber = reader_.ReadByte();
  std::string name = reader_.ReadName();
  std::uint32_t key = reader_.ReadLong();
  Module* module = FindModuleByName(name);
  if (module == nullptr) {
    Module& added = NewModule(std::move(name));
    added.curnum = importNumber;
    added.key = key;
    importedNow_.push_back(added.number);
    return;
  }
  module->curnum = importNumber;
  if (module != currentModule_) importedNow_.push_back(module->number);
  if (!options_.ignoreKeys && module->key != 0 && key != 0 && module->key != key)
    Fatal("incompatible module", module->name);
}

// A procedure as read: its code waits in the file's buffer until the
// module's code is put together; the procedure joins the module's list.
[[gnu::always_inline]] inline void Linker::KeepProcedure(Module& module, const Proc& proc, const std::uint8_t* code) {
  codePieces_.push_back(CodePiece{code, proc.size});
  heap_.Allocate(HeapModel::kProcRecord);
  module.AppendProc(proc);
}

// A procedure record at `p` that lies whole in the buffer, with a byte left
// after it, and that ReadProcedure would take without a complaint: taken
// straight from the buffer. Where the record comes after it; nullptr for
// any other record, which the loader then reads the usual way (and
// ReadProcedure refuses where it must, at the file position it reached).
const std::uint8_t* Linker::TakeProcedure(Module& module, const std::uint8_t* p, const std::uint8_t* end) {
  if (end - p <= 2 || p[0] != 2) return nullptr;
  const std::uint8_t* const name = p + 2;
  const void* nul = std::memchr(name, 0, std::min<std::size_t>(kNameSize, static_cast<std::size_t>(end - name)));
  if (nul == nullptr) return nullptr;
  const auto nameLength = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - name);
  const std::uint8_t* const head = name + nameLength + 1;
  if (end - head <= 4) return nullptr;
  Proc proc;
  proc.number = p[1];
  proc.offset = static_cast<std::uint16_t>(head[0] | (head[1] << 8));
  proc.size = static_cast<std::uint16_t>(head[2] | (head[3] << 8));
  const std::uint8_t* const code = head + 4;
  const std::uint32_t codeEnd = static_cast<std::uint32_t>(proc.offset) + proc.size;
  if (proc.offset != module.codeSize || codeEnd > kMaxSegment || codeEnd > codeRoom_ || end - code <= proc.size)
    return nullptr;
  if (nameLength > 0) {
    proc.nameLength = static_cast<std::uint8_t>(nameLength);
    module.procNames.append(reinterpret_cast<const char*>(name), nameLength + 1);  // with its NUL
  }
  module.codeSize = static_cast<std::uint16_t>(codeEnd);
  KeepProcedure(module, proc, code);
  return code + proc.size;
}

void Linker::ReadProcedure(Module& module) {
  Proc proc;
  proc.number = reader_.ReadByte();
  const std::uint32_t name = reader_.ReadNameInto(module.procNames);
  if (name != kNoName) proc.nameLength = static_cast<std::uint8_t>(module.procNames.size() - name - 1);
  proc.offset = reader_.ReadWord();
  if (proc.offset != module.codeSize) Fatal("bad proc offset");
  proc.size = reader_.ReadWord();
  std::uint32_t end = static_cast<std::uint32_t>(proc.offset) + proc.size;
  if (end > codeRoom_) Fatal("code does not fit in the swap buffer");
  if (end > kMaxSegment) Fatal("code segment > 65520 bytes");
  module.codeSize = static_cast<std::uint16_t>(end);
  KeepProcedure(module, proc, reader_.ReadBlock(proc.size));
}

void Linker::ReadData(Module& module) {
  // A second data record replaces the first one's chunk.
  std::uint16_t size = reader_.ReadWord();
  if (size > kMaxSegment) Fatal("data segment > 65520 bytes");
  module.dataSize = size;
  module.data.reserve((size + 15u) & ~15u);  // room for the layout's padding
  module.data.assign(size, 0);
  module.hasDataChunk = true;
  module.chunkSize = size;
  heap_.Allocate(HeapModel::kDataChunkRecord);
  heap_.Allocate(size);
  std::uint16_t remaining = reader_.ReadWord();
  while (remaining > 0) {
    std::uint16_t offset = reader_.ReadWord();
    std::uint16_t count = reader_.ReadWord();
    if (static_cast<std::uint32_t>(offset) + count > size) Fatal("data piece outside the data segment");
    reader_.ReadBytes(module.data.data() + offset, count);
    remaining = static_cast<std::uint16_t>(remaining - (count + 4u));
  }
}

void Linker::ReadLineNumbers(Module& module) {
  std::uint8_t number = reader_.ReadByte();
  if (!options_.lineInfo) {
    reader_.SkipToZeroWord();
    return;
  }
  auto proc = static_cast<std::uint32_t>(&Context().ProcP(module, number) - module.procs.data());
  for (;;) {
    std::uint16_t line = reader_.ReadWord();
    if (line == 0) return;
    module.lines.push_back(LineRecord{proc, LineEntry{line, reader_.ReadWord()}});
    heap_.Allocate(HeapModel::kLineEntryRecord);
  }
}

void Linker::LoadBinaryModule(Module& module) {
  module.isBinary = true;
  Proc body;
  body.offset = module.codeSize;
  std::string fileName = module.name + ".BIN";
  std::optional<m2::FoundFile> found = m2::FindOnPath(fileName, "M2LIB");
  if (!found) Fatal("cannot find file");
  out_.WriteString(" ... from ... ");
  out_.WriteString(found->shownName);
  out_.WriteLn();
  m2::File file = m2::File::OpenRead(found->hostPath);
  if (!file.IsOpen()) Fatal("cannot open file");
  std::uint8_t countBytes[2];
  if (file.Read(countBytes, 2) != 2) Fatal("trying to read past e-o-f");
  std::uint16_t entries = static_cast<std::uint16_t>(countBytes[0] | (countBytes[1] << 8));
  constexpr std::size_t kImageSize = HeapModel::kBinaryImageBlock;
  std::uint8_t* const image = storage_->BinaryImage(module);
  std::ptrdiff_t got = file.Read(image, kImageSize);
  file.Close();
  if (got < 0) Fatal("cannot open file");
  body.size = static_cast<std::uint16_t>(got);
  // The entry table (the body and N procedures) must lie inside the image.
  if ((static_cast<std::size_t>(entries) + 1) * 2 > body.size) Fatal("entry table longer than the .BIN image");
  module.codeSize = static_cast<std::uint16_t>(module.codeSize + body.size);
  storage_->BinaryImageRead(module);
  auto entryAt = [&](std::size_t i) { return static_cast<std::uint16_t>(image[2 * i] | (image[2 * i + 1] << 8)); };
  heap_.Allocate(HeapModel::kProcRecord, static_cast<std::uint64_t>(entries) + 1);
  body.offset = entryAt(0);
  module.AppendProc(body);
  for (std::uint16_t i = 1; i <= entries; ++i) {
    Proc entry;
    entry.number = i;
    entry.offset = entryAt(i);
    module.AppendProc(entry);
  }
  std::vector<std::int32_t>().swap(module.firstProcByNumber);  // needed no more
}

}  // namespace tarvik
