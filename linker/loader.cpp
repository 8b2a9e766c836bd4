// Loading: finding each module's file, reading its records into the tables,
// the import and key rules, the run-time support images, and the swap file.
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
    std::uint16_t& special = module.name == "M2REALS" ? m2reals_ : module.name == "M2LONGS" ? m2longs_ : m2procs_;
    special = module.number;
    LoadBinaryModule(module);
    return;
  }
  OpenObjectFile(module.name);
  if (!options_.useSwap) module.code.assign(2, 0);  // the data-segment word
  module.procNames.reserve(reader_.fileSize() / 8);  // about what the names of a file take
  ReadHeader(module);
  for (;;) {
    // Fix records are most of a file: take them straight from the buffer.
    if (const std::uint8_t* p = reader_.Peek(3)) {
      std::vector<std::uint16_t>* list = nullptr;
      switch (p[0]) {
        case 3: list = &module.dataFixes; break;
        case 4: list = &module.codeFixes; break;
        case 6: list = &module.procFixes; break;
        case 7: list = &module.nearFixes; break;
        case 12: list = &module.nearProcFixes; break;
        default: break;
      }
      if (list != nullptr) {
        list->push_back(static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
        reader_.Advance(3);
        continue;
      }
    }
    std::uint8_t kind = reader_.NextKind();
    switch (kind) {
      case 1: ReadImport(); break;
      case 2: ReadProcedure(module); break;
      case 3: module.dataFixes.push_back(reader_.ReadWord()); break;
      case 4: module.codeFixes.push_back(reader_.ReadWord()); break;
      case 5: ReadData(module); break;
      case 6: module.procFixes.push_back(reader_.ReadWord()); break;
      case 7: module.nearFixes.push_back(reader_.ReadWord()); break;
      case 8: ReadLineNumbers(module); break;
      case 10: {
        std::uint16_t offset = reader_.ReadWord();
        module.dataRelocs.push_back(DataReloc{offset, reader_.ReadByte()});
        break;
      }
      case 12: module.nearProcFixes.push_back(reader_.ReadWord()); break;
      case 13: {
        reader_.Close();
        heap_.Allocate(HeapModel::kFixRecord, module.dataFixes.size() + module.codeFixes.size() +
                                                  module.nearFixes.size() + module.procFixes.size() +
                                                  module.nearProcFixes.size());
        heap_.Allocate(HeapModel::kDataRelocRecord, module.dataRelocs.size());
        // Each fix was pushed on the head of its list: the lists run newest first.
        for (auto* list : {&module.dataFixes, &module.codeFixes, &module.nearFixes, &module.procFixes,
                           &module.nearProcFixes})
          std::reverse(list->begin(), list->end());
        std::reverse(module.dataRelocs.begin(), module.dataRelocs.end());
        AdjustModule();
        ReleaseSlack(module);
        return;
      }
      default: Fatal("bad symbol in file");
    }
  }
}

// The tables of a loaded module keep their size from now on: give back what
// their growth reserved (the code keeps room for the layout's filler).
void Linker::ReleaseSlack(Module& module) {
  if (!options_.useSwap) {
    std::vector<std::uint8_t> code;
    code.reserve((module.code.size() + 15u) & ~std::size_t{15});
    code.assign(module.code.begin(), module.code.end());
    module.code = std::move(code);
  }
  // Room for one more procedure: the filler that rounds the code up.
  std::vector<Proc> procs;
  procs.reserve(module.procs.size() + 1);
  procs.assign(module.procs.begin(), module.procs.end());
  module.procs = std::move(procs);
  module.procNames.shrink_to_fit();
  module.lines.shrink_to_fit();
  module.firstProcByNumber.shrink_to_fit();
  for (auto* list : {&module.dataFixes, &module.codeFixes, &module.nearFixes, &module.procFixes, &module.nearProcFixes})
    list->shrink_to_fit();
  module.dataRelocs.shrink_to_fit();
}

void Linker::OpenObjectFile(const std::string& moduleName) {
  std::string fileName = moduleName + ".M2O";
  std::optional<m2::FoundFile> found = m2::FindOnPath(fileName, "M2LIB");
  if (!found) throw LinkError{StopKind::CannotFind, moduleName, "", 0};
  m2::File file = m2::File::OpenRead(found->hostPath);
  if (!file.IsOpen()) throw LinkError{StopKind::CannotOpen, found->shownName, "", 0};
  out_.WriteString(" ... from ... ");
  out_.WriteString(found->shownName);
  out_.WriteLn();
  reader_.Open(std::move(file));
}

void Linker::ReadHeader(Module& module) {
  std::uint8_t model = reader_.NextKind();
  if (model != kLargeModel && model != kMediumModel && model != kSmallModel) Fatal("bad module header");
  if (!memoryModel_) memoryModel_ = model;
  else if (*memoryModel_ != model) Fatal("wrong memory model");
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

void Linker::ReadProcedure(Module& module) {
  Proc proc;
  proc.number = reader_.ReadByte();
  proc.name = reader_.ReadNameInto(module.procNames);
  proc.offset = reader_.ReadWord();
  if (proc.offset != module.codeSize) Fatal("bad proc offset");
  proc.size = reader_.ReadWord();
  std::uint32_t end = static_cast<std::uint32_t>(proc.offset) + proc.size;
  if (options_.useSwap && end > SwapFile::kBufferSize) Fatal("code does not fit in the swap buffer");
  if (end > kMaxSegment) Fatal("code segment > 65520 bytes");
  module.codeSize = static_cast<std::uint16_t>(end);
  const std::uint8_t* code = reader_.ReadBlock(proc.size);
  if (options_.useSwap) {
    if (proc.size > 0) std::memcpy(swap_.buffer() + proc.offset, code, proc.size);
  } else {
    module.code.insert(module.code.end(), code, code + proc.size);
    heap_.Allocate(proc.size);
  }
  heap_.Allocate(HeapModel::kProcRecord);
  module.AppendProc(proc);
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
  auto proc = static_cast<std::uint32_t>(&ProcP(module, number) - module.procs.data());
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
  std::uint8_t* image;
  if (options_.useSwap) {
    image = swap_.buffer() + 2;
  } else {
    module.code.assign(2 + kImageSize, 0);
    image = module.code.data() + 2;
    heap_.Allocate(HeapModel::kBinaryImageBlock);
  }
  std::ptrdiff_t got = file.Read(image, kImageSize);
  file.Close();
  if (got < 0) Fatal("cannot open file");
  body.size = static_cast<std::uint16_t>(got);
  // The entry table (the body and N procedures) must lie inside the image.
  if ((static_cast<std::size_t>(entries) + 1) * 2 > body.size) Fatal("entry table longer than the .BIN image");
  module.codeSize = static_cast<std::uint16_t>(module.codeSize + body.size);
  if (!options_.useSwap) module.code.resize(module.codeSize);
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
}

void Linker::WriteNewImage(Module& module) {
  std::uint16_t padded = static_cast<std::uint16_t>((module.codeSize + 15u) & ~15u);
  if (padded > module.codeSize) {
    std::memset(swap_.buffer() + module.codeSize, 0x90, padded - module.codeSize);
    Proc filler;
    filler.offset = module.codeSize;
    filler.size = static_cast<std::uint16_t>(padded - module.codeSize);
    heap_.Allocate(HeapModel::kProcRecord);
    module.AppendProc(filler);
    module.codeSize = padded;
  }
  std::int64_t position = swap_.Append(module.codeSize);
  if (position < 0) Fatal("error writing to swap");
  module.swapPos = static_cast<std::uint32_t>(position);
}

void Linker::SwapIn(Module& module) {
  if (!options_.useSwap) return;
  if (!swap_.ReadAt(module.swapPos, module.codeSize)) Fatal("error reading swap file");
}

void Linker::SwapOut(Module& module) {
  if (!options_.useSwap) return;
  if (!swap_.WriteAt(module.swapPos, module.codeSize)) Fatal("error writing swap file");
}

}  // namespace tarvik
