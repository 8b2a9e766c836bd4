// Loading: finding each module's file, reading its records into the tables,
// the import and key rules, the run-time support images, and the swap file.
#include <algorithm>
#include <cstring>
#include <type_traits>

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

namespace {

// The tables a module keeps in the table stores, group by group, in their
// order there: a count for each, then the entries of each as they lie in
// memory. The offsets' index by number stays in memory.
template <class Visit>
void ForEachStoredTable(TableGroup group, Visit visit) {
  if (group == kProcTables) {
    visit(&Module::procs);
    visit(&Module::procNames);
    visit(&Module::lines);
  } else {
    visit(&Module::dataFixes);
    visit(&Module::codeFixes);
    visit(&Module::nearFixes);
    visit(&Module::procFixes);
    visit(&Module::nearProcFixes);
    visit(&Module::dataRelocs);
  }
}
constexpr std::size_t kCountsSize = 6 * sizeof(std::uint32_t);  // room for the larger group's counts

template <class Table>
void Lend(Table& buffer, Table& table) {
  table = std::move(buffer);
  table.clear();
}

// The module keeps a copy of exactly its size, with room for `room` more
// entries; the buffer gets its capacity back for the next module. Fix lists
// are kept reversed: each fix was pushed on the head of its list, so the
// lists run newest first.
enum class Order { Same, Reversed };
template <class Table>
void KeepExact(Table& table, Table& buffer, Order order = Order::Same, std::size_t room = 0) {
  buffer = std::move(table);
  table = Table();
  table.reserve(buffer.size() + room);
  if (order == Order::Same) {
    table.assign(buffer.begin(), buffer.end());
  } else {
    table.assign(buffer.rbegin(), buffer.rend());
  }
  buffer.clear();
}

}  // namespace

void Linker::LendLoadBuffers(Module& module) {
  LoadBuffers& b = loadBuffers_;
  Lend(b.firstProcByNumber, module.firstProcByNumber);
  Lend(b.offsetByNumber, module.offsetByNumber);
  if (options_.useSwap) {
    // The tables that go to the table store grow in the memory that the
    // store's spare set keeps (PutTablesAway gives it back).
    for (TableGroup group : {kProcTables, kFixTables})
      ForEachStoredTable(group, [&](auto table) {
        (module.*table).swap(spareTables_.*table);
        (module.*table).clear();
      });
    return;
  }
  Lend(b.procs, module.procs);
  Lend(b.procNames, module.procNames);
  Lend(b.lines, module.lines);
  Lend(b.dataFixes, module.dataFixes);
  Lend(b.codeFixes, module.codeFixes);
  Lend(b.nearFixes, module.nearFixes);
  Lend(b.procFixes, module.procFixes);
  Lend(b.nearProcFixes, module.nearProcFixes);
  Lend(b.dataRelocs, module.dataRelocs);
}

void Linker::KeepExactTables(Module& module) {
  LoadBuffers& b = loadBuffers_;
  // The code, the data-segment word and the procedures' pieces (still in
  // the file's buffer), goes where it stays in one copy, with room for the
  // layout's filler; the procedures keep room for the filler's procedure.
  if (!options_.useSwap) {
    module.code.reserve((module.codeSize + 15u) & ~15u);
    module.code.assign(2, 0);
    for (const CodePiece& piece : codePieces_)
      module.code.insert(module.code.end(), piece.bytes, piece.bytes + piece.size);
  }
  b.firstProcByNumber.swap(module.firstProcByNumber);  // needed no more
  b.firstProcByNumber.clear();
  KeepExact(module.offsetByNumber, b.offsetByNumber);
  if (options_.useSwap) {
    // The rest goes to the table store at once, from where it grew.
    for (auto list :
         {&Module::dataFixes, &Module::codeFixes, &Module::nearFixes, &Module::procFixes, &Module::nearProcFixes})
      std::reverse((module.*list).begin(), (module.*list).end());
    std::reverse(module.dataRelocs.begin(), module.dataRelocs.end());
    return;
  }
  KeepExact(module.procs, b.procs, Order::Same, 1);
  KeepExact(module.procNames, b.procNames);
  KeepExact(module.lines, b.lines);
  KeepExact(module.dataFixes, b.dataFixes, Order::Reversed);
  KeepExact(module.codeFixes, b.codeFixes, Order::Reversed);
  KeepExact(module.nearFixes, b.nearFixes, Order::Reversed);
  KeepExact(module.procFixes, b.procFixes, Order::Reversed);
  KeepExact(module.nearProcFixes, b.nearProcFixes, Order::Reversed);
  KeepExact(module.dataRelocs, b.dataRelocs, Order::Reversed);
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

// A procedure as read: its code goes to the swap buffer, or waits in the
// file's buffer until the module's code is put together; the procedure
// joins the module's list.
[[gnu::always_inline]] inline void Linker::KeepProcedure(Module& module, const Proc& proc, const std::uint8_t* code) {
  if (options_.useSwap) {
    if (proc.size > 0) std::memcpy(swap_.buffer() + proc.offset, code, proc.size);
  } else {
    codePieces_.push_back(CodePiece{code, proc.size});
    heap_.Allocate(proc.size);
  }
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
  if (proc.offset != module.codeSize || codeEnd > kMaxSegment ||
      (options_.useSwap && codeEnd > SwapFile::kBufferSize) || end - code <= proc.size)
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
  if (options_.useSwap && end > SwapFile::kBufferSize) Fatal("code does not fit in the swap buffer");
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
  std::vector<std::int32_t>().swap(module.firstProcByNumber);  // needed no more
}

void Linker::WriteNewImage(Module& module) {
  std::uint16_t padded = static_cast<std::uint16_t>((module.codeSize + 15u) & ~15u);
  if (padded > module.codeSize) {
    std::memset(swap_.buffer() + module.codeSize, 0x90, padded - module.codeSize);
    Proc filler;
    filler.offset = module.codeSize;
    filler.size = static_cast<std::uint16_t>(padded - module.codeSize);
    heap_.Allocate(HeapModel::kProcRecord);
    module.AppendProcAfterLoading(filler);
    module.codeSize = padded;
  }
  module.swapPos = swap_.Append(module.codeSize);
  imagesOnTheWay_.push_back(ImageOnTheWay{module.swapPos + module.codeSize, reader_.filePos(), out_.Mark()});
  FollowImagesOnTheWay();
}

void Linker::FollowImagesOnTheWay() {
  const std::uint64_t unwritten = swap_.UnwrittenFrom();
  while (firstOnTheWay_ < imagesOnTheWay_.size() && imagesOnTheWay_[firstOnTheWay_].end <= unwritten) ++firstOnTheWay_;
  if (firstOnTheWay_ == imagesOnTheWay_.size()) {
    imagesOnTheWay_.clear();
    firstOnTheWay_ = 0;
    out_.Release(out_.Mark());
    return;
  }
  // The images known to be in the file go, a half of the list at a time.
  if (firstOnTheWay_ * 2 >= imagesOnTheWay_.size()) {
    imagesOnTheWay_.erase(imagesOnTheWay_.begin(),
                          imagesOnTheWay_.begin() + static_cast<std::ptrdiff_t>(firstOnTheWay_));
    firstOnTheWay_ = 0;
  }
  const ImageOnTheWay first = imagesOnTheWay_[firstOnTheWay_];
  if (swap_.WriteFailed()) {
    imagesOnTheWay_.clear();
    firstOnTheWay_ = 0;
    out_.TakeBack(first.consoleMark);
    throw LinkError{StopKind::Fatal, "error writing to swap", "", first.filePos};
  }
  out_.Release(first.consoleMark);
}

void Linker::SwapIn(Module& module) {
  if (!options_.useSwap) return;
  ReadImage(module);
}

void Linker::ReadImage(const Module& module) {
  switch (swap_.ReadAt(module.swapPos, module.codeSize)) {
    case SwapFile::ReadResult::kDone: return;
    case SwapFile::ReadResult::kReadFailed: Fatal("error reading swap file");
    case SwapFile::ReadResult::kWriteFailed: Fatal("error writing swap file");
  }
}

void Linker::EndSwapPhase() {
  if (options_.useSwap && !swap_.EndPhase()) Fatal("error writing swap file");
}

void Linker::SwapOut(Module& module) {
  if (!options_.useSwap) return;
  if (!swap_.WriteAt(module.swapPos, module.codeSize)) Fatal("error writing swap file");
}

void Linker::PutTablesAway(Module& module, unsigned groups, TablesState state) {
  if (!options_.useSwap) return;
  for (TableGroup group : {kProcTables, kFixTables}) {
    if ((groups & group) == 0) continue;
    Module::StoredTables& stored = module.stored[GroupIndex(group)];
    TableStore& store = tableStores_[GroupIndex(group)];
    bool packed = false;
    if (state == TablesState::Changed || stored.room == 0 || (stored.stale && state != TablesState::NotNeededAgain)) {
      stored.stale = false;
      std::size_t size = kCountsSize;
      ForEachStoredTable(group, [&](auto table) { size += (module.*table).size() * sizeof((module.*table)[0]); });
      // Tables that shrank are rewritten in place (or packed, in a pass
      // that packs them), grown ones go behind everything stored.
      FilePacker& packer = store.packer();
      if (packer.Active() && size <= stored.room && packer.End() <= stored.position) {
        stored.position = packer.Pack(size);
        stored.room = static_cast<std::uint32_t>(size);
        packed = true;
      } else if (size > stored.room) {
        stored.room = static_cast<std::uint32_t>(size);
        stored.position = store.Reserve(size);
      }
      stored.size = static_cast<std::uint32_t>(size);
      // The record: each table's count, then the tables' entries.
      std::uint8_t counts[kCountsSize] = {};
      std::uint8_t* count = counts;
      ForEachStoredTable(group, [&](auto table) {
        auto n = static_cast<std::uint32_t>((module.*table).size());
        std::memcpy(count, &n, sizeof n);
        count += sizeof n;
      });
      std::uint64_t at = stored.position;
      WriteToStore(store, at, counts, kCountsSize);
      at += kCountsSize;
      ForEachStoredTable(group, [&](auto table) {
        auto& entriesOf = module.*table;
        static_assert(std::is_trivially_copyable_v<std::remove_reference_t<decltype(entriesOf[0])>>);
        const std::size_t bytes = entriesOf.size() * sizeof(entriesOf[0]);
        WriteToStore(store, at, entriesOf.data(), bytes);
        at += bytes;
      });
    }
    if (store.packer().Active() && !packed) store.packer().Keep(stored.position, stored.room);
    // The tables' memory goes to the spare set, for the next module that
    // comes in; the larger of two blocks is kept.
    ForEachStoredTable(group, [&](auto table) {
      auto& entriesOf = module.*table;
      auto& spare = spareTables_.*table;
      entriesOf.clear();
      if (entriesOf.capacity() > spare.capacity()) spare.swap(entriesOf);
      std::remove_reference_t<decltype(entriesOf)>().swap(entriesOf);
    });
    stored.away = true;
  }
}

void Linker::WriteToStore(TableStore& store, std::uint64_t position, const void* source, std::size_t size) {
  if (!store.Write(position, source, size)) Fatal("error writing swap file");
}

const std::uint8_t* Linker::FetchFromStore(TableStore& store, std::uint64_t position, std::size_t size) {
  const std::uint8_t* stored = store.Fetch(position, size);
  if (stored == nullptr) Fatal(store.WriteFailed() ? "error writing swap file" : "error reading swap file");
  return stored;
}

void Linker::BringTablesIn(Module& module, unsigned groups) {
  for (TableGroup group : {kProcTables, kFixTables}) {
    Module::StoredTables& stored = module.stored[GroupIndex(group)];
    if ((groups & group) == 0 || !stored.away) continue;
    if (stored.stale) InternalError("tables changed and not stored?!");
    TableStore& store = tableStores_[GroupIndex(group)];
    const std::uint8_t* count = FetchFromStore(store, stored.position, stored.size);
    const std::uint8_t* entries = count + kCountsSize;
    const std::uint8_t* const end = count + stored.size;
    ForEachStoredTable(group, [&](auto table) {
      auto& entriesOf = module.*table;
      entriesOf.swap(spareTables_.*table);
      std::uint32_t n;
      std::memcpy(&n, count, sizeof n);
      count += sizeof n;
      if (n > static_cast<std::size_t>(end - entries) / sizeof(entriesOf[0])) Fatal("error reading swap file");
      entriesOf.resize(n);
      if (n > 0) std::memcpy(entriesOf.data(), entries, n * sizeof(entriesOf[0]));
      entries += n * sizeof(entriesOf[0]);
    });
    if (group == kProcTables) {
      // The offsets' index took these already (AppendProcLater).
      module.procs.insert(module.procs.end(), module.procsToAppend.begin(), module.procsToAppend.end());
      stored.stale = !module.procsToAppend.empty();
      std::vector<Proc>().swap(module.procsToAppend);
    }
    stored.away = false;
  }
}

}  // namespace tarvik
