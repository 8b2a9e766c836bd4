// Loading: finding each module's file, reading its records into the tables,
// the import and key rules, and the run-time support images.
#include "linker/loader.h"

#include <algorithm>
#include <cstring>

#include "common/hostfs.h"

namespace tarvik {

namespace {

constexpr std::uint16_t kMaxSegment = 0xFFF0;  // largest segment whose rounded size fits 16 bits

bool IsBinaryName(const std::string& name) { return name == "M2REALS" || name == "M2LONGS" || name == "M2PROCS"; }

}  // namespace

void Loader::LoadModule(Module& module) {
  currentModule_ = &module;
  module.loaded = true;
  c_.out.WriteString("Loading ");
  c_.out.WriteString(module.name);
  if (IsBinaryName(module.name)) {
    std::uint16_t& special = module.name == "M2REALS"   ? c_.program.runTime.reals
                             : module.name == "M2LONGS" ? c_.program.runTime.longs
                                                        : c_.program.runTime.procs;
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
      } else if (end - p > 4 && p[0] == 8 && !c_.options.lineInfo) {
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
        c_.heap.Allocate(HeapModel::kFixRecord, module.dataFixes.size() + module.codeFixes.size() +
                                                    module.nearFixes.size() + module.procFixes.size() +
                                                    module.nearProcFixes.size());
        c_.heap.Allocate(HeapModel::kDataRelocRecord, module.dataRelocs.size());
        KeepExactTables(module);
        AdjustModule();
        return;
      }
      default: Fatal("bad symbol in file");
    }
  }
}

void Loader::LendLoadBuffers(Module& module) {
  module.firstProcByNumber = std::move(loadBuffers_.firstProcByNumber);
  module.firstProcByNumber.clear();
  module.offsetByNumber = std::move(loadBuffers_.offsetByNumber);
  module.offsetByNumber.clear();
  c_.storage.LendTables(module);
}

void Loader::KeepExactTables(Module& module) {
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
  c_.storage.KeepTables(module, codePieces_);
}

void Loader::OpenObjectFile(const std::string& moduleName) {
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
  c_.out.WriteString(" ... from ... ");
  c_.out.WriteString(found->shownName);
  c_.out.WriteLn();
  reader_.Open(std::move(file));
}

void Loader::ReadHeader(Module& module) {
  std::uint8_t model = reader_.NextKind();
  if (model != kLargeModel && model != kMediumModel && model != kSmallModel) Fatal("bad module header");
  if (!c_.program.memoryModel) c_.program.memoryModel = model;
  else if (*c_.program.memoryModel != model) Fatal("wrong memory model");
  std::string name = reader_.ReadName();
  if (module.isMain) RenameModule(module, std::move(name));
  else if (name != module.name) Fatal("wrong module name in module header");
  ApplyHeaderKey(module, reader_.ReadLong());
}

void Loader::ApplyHeaderKey(Module& module, std::uint32_t key) {
  if (module.key == 0) module.key = key;
  else if (!c_.options.ignoreKeys && module.key != key) Fatal("incompatible module");
}

void Loader::ReadImport() {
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
  if (!c_.options.ignoreKeys && module->key != 0 && key != 0 && module->key != key)
    Fatal("incompatible module", module->name);
}

// A procedure as read: its code waits in the file's buffer until the
// module's code is put together; the procedure joins the module's list.
[[gnu::always_inline]] inline void Loader::KeepProcedure(Module& module, const Proc& proc, const std::uint8_t* code) {
  codePieces_.push_back(CodePiece{code, proc.size});
  c_.heap.Allocate(HeapModel::kProcRecord);
  module.AppendProc(proc);
}

// A procedure record at `p` that lies whole in the buffer, with a byte left
// after it, and that ReadProcedure would take without a complaint: taken
// straight from the buffer. Where the record comes after it; nullptr for
// any other record, which the loader then reads the usual way (and
// ReadProcedure refuses where it must, at the file position it reached).
const std::uint8_t* Loader::TakeProcedure(Module& module, const std::uint8_t* p, const std::uint8_t* end) {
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

void Loader::ReadProcedure(Module& module) {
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

void Loader::ReadData(Module& module) {
  // A second data record replaces the first one's chunk.
  std::uint16_t size = reader_.ReadWord();
  if (size > kMaxSegment) Fatal("data segment > 65520 bytes");
  module.dataSize = size;
  module.data.reserve((size + 15u) & ~15u);  // room for the layout's padding
  module.data.assign(size, 0);
  module.hasDataChunk = true;
  module.chunkSize = size;
  c_.heap.Allocate(HeapModel::kDataChunkRecord);
  c_.heap.Allocate(size);
  std::uint16_t remaining = reader_.ReadWord();
  while (remaining > 0) {
    std::uint16_t offset = reader_.ReadWord();
    std::uint16_t count = reader_.ReadWord();
    if (static_cast<std::uint32_t>(offset) + count > size) Fatal("data piece outside the data segment");
    reader_.ReadBytes(module.data.data() + offset, count);
    remaining = static_cast<std::uint16_t>(remaining - (count + 4u));
  }
}

void Loader::ReadLineNumbers(Module& module) {
  std::uint8_t number = reader_.ReadByte();
  if (!c_.options.lineInfo) {
    reader_.SkipToZeroWord();
    return;
  }
  auto proc = static_cast<std::uint32_t>(&c_.ProcP(module, number) - module.procs.data());
  for (;;) {
    std::uint16_t line = reader_.ReadWord();
    if (line == 0) return;
    module.lines.push_back(LineRecord{proc, LineEntry{line, reader_.ReadWord()}});
    c_.heap.Allocate(HeapModel::kLineEntryRecord);
  }
}

void Loader::LoadBinaryModule(Module& module) {
  module.isBinary = true;
  Proc body;
  body.offset = module.codeSize;
  std::string fileName = module.name + ".BIN";
  std::optional<m2::FoundFile> found = m2::FindOnPath(fileName, "M2LIB");
  if (!found) Fatal("cannot find file");
  c_.out.WriteString(" ... from ... ");
  c_.out.WriteString(found->shownName);
  c_.out.WriteLn();
  m2::File file = m2::File::OpenRead(found->hostPath);
  if (!file.IsOpen()) Fatal("cannot open file");
  std::uint8_t countBytes[2];
  if (file.Read(countBytes, 2) != 2) Fatal("trying to read past e-o-f");
  std::uint16_t entries = static_cast<std::uint16_t>(countBytes[0] | (countBytes[1] << 8));
  constexpr std::size_t kImageSize = HeapModel::kBinaryImageBlock;
  std::uint8_t* const image = c_.storage.BinaryImage(module);
  std::ptrdiff_t got = file.Read(image, kImageSize);
  file.Close();
  if (got < 0) Fatal("cannot open file");
  body.size = static_cast<std::uint16_t>(got);
  // The entry table (the body and N procedures) must lie inside the image.
  if ((static_cast<std::size_t>(entries) + 1) * 2 > body.size) Fatal("entry table longer than the .BIN image");
  module.codeSize = static_cast<std::uint16_t>(module.codeSize + body.size);
  c_.storage.BinaryImageRead(module);
  auto entryAt = [&](std::size_t i) { return static_cast<std::uint16_t>(image[2 * i] | (image[2 * i + 1] << 8)); };
  c_.heap.Allocate(HeapModel::kProcRecord, static_cast<std::uint64_t>(entries) + 1);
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

void Loader::CreateInitialModules(const std::string& mainName) {
  Module& main = NewModule(mainName);
  main.isMain = true;
  NewModule("System");
}

Module& Loader::NewModule(std::string name) {
  if (c_.program.moduleCount == kNotLoaded - 1) Fatal("too many modules");
  Module& module = c_.program.modules.emplace_back();
  c_.program.byNumber.push_back(&module);
  module.name = std::move(name);
  module.number = ++c_.program.moduleCount;
  c_.program.moduleByName.try_emplace(module.name, module.number);
  c_.heap.Allocate(HeapModel::kModuleRecord);
  return module;
}

Module* Loader::FindModuleByName(const std::string& name) {
  auto it = c_.program.moduleByName.find(name);
  return it == c_.program.moduleByName.end() ? nullptr : c_.program.byNumber[it->second - 1u];
}

void Loader::RenameModule(Module& module, std::string newName) {
  std::string oldName = std::move(module.name);
  module.name = std::move(newName);
  // The index keeps the first module of each name in list order.
  for (const std::string* name : {&oldName, &module.name}) {
    c_.program.moduleByName.erase(*name);
    auto first = std::find_if(c_.program.modules.begin(), c_.program.modules.end(),
                              [&](const Module& m) { return m.name == *name; });
    if (first != c_.program.modules.end()) c_.program.moduleByName.emplace(*name, first->number);
  }
}

void Loader::LoadModules() {
  if (c_.options.optimize) {
    ownReferencePairs_.assign(0x10000 / 64, 0);
    referenceKeys_ = FlatKeySet(256);
  }
  c_.storage.BeginLoading();
  // Modules are appended as they are first imported, so this walk loads
  // them breadth-first in order of first import.
  for (std::size_t i = 0; i < c_.program.modules.size(); ++i) {
    Module& module = c_.program.modules[i];
    if (module.loaded) continue;
    module.curnum = 0;
    currentModule_ = &module;
    LoadModule(module);
    c_.storage.ModuleLoaded(module, reader_.filePos());
    module.curnum = kNoCurnum;
    for (std::uint16_t number : importedNow_) c_.program.byNumber[number - 1u]->curnum = kNoCurnum;
    importedNow_.clear();
  }
  c_.storage.EndLoading();
  // What gathered the references while the modules were loaded is not
  // needed again.
  referenceKeys_ = FlatKeySet();
  std::vector<std::uint64_t>().swap(ownReferencePairs_);
  std::vector<std::uint32_t>().swap(moduleReferences_);
  std::vector<std::uint8_t>().swap(procNumberAt_);
}

std::uint16_t Loader::ActualModNotImported(std::uint16_t localNumber) {
  if (localNumber == kNoCurnum) {
    // Every module that neither is being loaded nor was just imported still
    // carries 0FFFFH; the first of them answers.
    for (const Module& m : c_.program.modules)
      if (m.curnum == kNoCurnum) return m.number;
  }
  Fatal("bad curnum in ActualMod", m2::FormatCard(localNumber, 6));
}

void Loader::AdjustModule() {
  Module& m = *currentModule_;
  moduleByCurnum_.assign(256, 0);
  auto claim = [&](const Module& owner) {
    if (owner.curnum < moduleByCurnum_.size()) {
      std::uint16_t& slot = moduleByCurnum_[owner.curnum];
      if (slot == 0 || owner.number < slot) slot = owner.number;
    }
  };
  claim(m);
  for (std::uint16_t number : importedNow_) claim(*c_.program.byNumber[number - 1u]);

  const Words code = Words::Code(c_, m), data = Words::Data(c_, m);
  auto nearWord = [&](std::uint16_t v) -> std::uint16_t {
    std::uint16_t module = ActualMod(static_cast<std::uint16_t>(v >> 8));
    if (module > 255) Fatal("module number > 255 in a near reference");
    return static_cast<std::uint16_t>((module << 8) | (v & 0xFF));
  };
  const bool optimize = c_.options.optimize;
  referenceKeys_.Clear();
  // OffsetInProc for the references of "/O": the number of the first
  // procedure whose end lies above a code offset. A table of it for every
  // offset up to the last end answers each fix at once.
  if (optimize) {
    procNumberAt_.clear();
    for (const Proc& p : m.procs) {
      std::size_t end = std::min<std::size_t>(std::size_t{p.offset} + p.size, 0x10000);
      if (end > procNumberAt_.size()) procNumberAt_.resize(end, static_cast<std::uint8_t>(p.number));
    }
  }
  auto offsetInProc = [&](std::uint16_t o) {
    if (o >= procNumberAt_.size()) Fatal("bad OffsetInProc offset");
    return procNumberAt_[o];
  };
  // The module's references gather in a buffer that keeps its memory from
  // module to module, with room for a reference per fix; the list then takes
  // a block of exactly their number (ReferenceGraph::Keep).
  std::vector<std::uint32_t>& added = moduleReferences_;
  if (optimize) {
    added.clear();
    added.reserve(m.codeFixes.size() + m.nearFixes.size() + m.procFixes.size() + m.nearProcFixes.size());
  }
  // Every reference comes from this module, so equal references can only
  // meet within it: the key leaves the module out. A reference to the
  // module itself whose numbers take a byte each, and so packs into a word
  // naming the module, has a bit of its own instead.
  std::uint64_t* const ownPairs = ownReferencePairs_.data();
  const std::uint16_t own = m.number <= 0xFF ? m.number : 0xFFFF;
  auto addReference = [&](std::uint16_t targetModule, std::uint16_t targetProc, std::uint16_t fromProc)
      __attribute__((always_inline)) {
    if (targetModule == own && (targetProc | fromProc) <= 0xFF) [[likely]] {
      const std::uint32_t pair = static_cast<std::uint32_t>(targetProc) << 8 | fromProc;
      std::uint64_t& word = ownPairs[pair >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (pair & 63);
      if (word & bit) return;
      word |= bit;
      added.push_back(static_cast<std::uint32_t>(own) << 16 | pair);
      return;
    }
    std::uint64_t key =
        (static_cast<std::uint64_t>(targetModule) << 32) | (static_cast<std::uint64_t>(targetProc) << 16) | fromProc;
    if (referenceKeys_.Insert(key))
      added.push_back(graph_.Pack(Reference{targetModule, targetProc, m.number, fromProc}));
  };
  for (std::uint16_t o : m.dataFixes) data.Poke(o, ActualMod(data.Peek(o)));
  for (std::uint16_t o : m.codeFixes) {
    auto at = static_cast<std::uint16_t>(o + 2);
    code.Poke(at, ActualMod(code.Peek(at)));
    if (optimize) addReference(code.Peek(at), code.Peek(o), offsetInProc(o));
  }
  for (std::uint16_t o : m.nearFixes) {
    std::uint16_t v = code.Peek(o);
    std::uint16_t adjusted = nearWord(v);
    code.Poke(o, adjusted);
    if (optimize)
      addReference(static_cast<std::uint16_t>(adjusted >> 8), static_cast<std::uint16_t>(v & 0xFF), offsetInProc(o));
  }
  for (std::uint16_t o : m.procFixes) {
    auto at = static_cast<std::uint16_t>(o + 2);
    data.Poke(at, ActualMod(data.Peek(at)));
    if (optimize) addReference(data.Peek(at), data.Peek(o), 0);
  }
  for (std::uint16_t o : m.nearProcFixes) {
    std::uint16_t v = data.Peek(o);
    std::uint16_t adjusted = nearWord(v);
    data.Poke(o, adjusted);
    if (optimize) addReference(static_cast<std::uint16_t>(adjusted >> 8), static_cast<std::uint16_t>(v & 0xFF), 0);
  }
  for (DataReloc& r : m.dataRelocs) r.module = ActualMod(r.module);
  // The bits go clear again for the next module. (Unusual words lie at
  // kUnusualReference and above: none of them names the module that way.)
  if (optimize && own <= 0xFF)
    for (std::uint32_t word : added)
      if ((word >> 16) == own) ownPairs[(word & 0xFFFF) >> 6] = 0;
  if (optimize && !added.empty()) {
    graph_.Keep(m.number, added, c_.program.moduleCount);
    c_.heap.Allocate(HeapModel::kReferenceRecord, added.size());
  }
}

}  // namespace tarvik
