// "/SWAP": the code images in the swap file and the tables in the table
// stores, brought in for a phase one module at a time and put away again.
#include "linker/swap_storage.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace tarvik {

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

}  // namespace

void WordsInTableStore::Keep(ReferenceBlock& block, const std::vector<std::uint32_t>& words) {
  const std::size_t bytes = words.size() * sizeof(std::uint32_t);
  block.position = store_.Reserve(bytes);
  if (!store_.Write(block.position, words.data(), bytes))
    throw LinkError{StopKind::Fatal, "error writing swap file", "", reader_.filePos()};
}

const std::uint32_t* WordsInTableStore::Words(const ReferenceBlock& block) {
  const std::size_t bytes = std::size_t{block.count} * sizeof(std::uint32_t);
  const std::uint8_t* stored = store_.Fetch(block.position, bytes);
  if (stored == nullptr)
    throw LinkError{StopKind::Fatal, store_.WriteFailed() ? "error writing swap file" : "error reading swap file", "",
                    reader_.filePos()};
  scratch_.resize(block.count);
  if (bytes > 0) std::memcpy(scratch_.data(), stored, bytes);
  return scratch_.data();
}

void SwapStorage::Fatal(const char* message) const { throw LinkError{StopKind::Fatal, message, "", reader_.filePos()}; }

void SwapStorage::Open() {
  const std::string swapName = directory_.empty() ? std::string("TARVIK.SWP") : directory_ + "\\TARVIK.SWP";
  if (!swap_.Create(swapName)) Fatal("cannot create swap file");
  for (TableStore& store : tableStores_)
    if (!store.Create(swap_.hostPath())) Fatal("cannot create swap file");
  // A module's references take a few KB: a smaller window serves them.
  if (optimize_ && !referenceStore_.Create(swap_.hostPath(), TableStore::kWindowSize / 4))
    Fatal("cannot create swap file");
}

// Images written to the swap file may still wait in its cache. Had they
// been written at once, a failure would have stopped the link there: an
// image appended while loading where its module was loaded, with the
// console as it was then.
std::optional<LinkError> SwapStorage::SettleBeforeStop() {
  const bool written = swap_.Flush();
  if (!imagesOnTheWay_.empty()) {
    try {
      FollowImagesOnTheWay();
    } catch (const LinkError& lost) {
      return lost;
    }
  }
  if (!written) return LinkError{StopKind::Fatal, "error writing swap file", "", reader_.filePos()};
  return std::nullopt;
}

void SwapStorage::AfterStop(StopKind kind) {
  switch (kind) {
    case StopKind::Usage: break;
    case StopKind::Fatal: swap_.Remove(); break;
    case StopKind::Internal:
    case StopKind::CannotFind:
    case StopKind::CannotOpen: swap_.Abandon(); break;
  }
}

void SwapStorage::LendTables(Module& module) {
  // The tables that go to the table store grow in the memory that the
  // store's spare set keeps (TablesAway gives it back).
  for (TableGroup group : {kProcTables, kFixTables})
    ForEachStoredTable(group, [&](auto table) {
      (module.*table).swap(spareTables_.*table);
      (module.*table).clear();
    });
}

void SwapStorage::KeepTables(Module& module, const std::vector<CodePiece>& code) {
  // The procedures' code goes to the swap buffer behind the data-segment
  // word; the tables go to the table store at once, from where they grew.
  std::uint8_t* to = swap_.buffer() + 2;
  for (const CodePiece& piece : code) {
    if (piece.size > 0) std::memcpy(to, piece.bytes, piece.size);
    to += piece.size;
  }
  for (auto list :
       {&Module::dataFixes, &Module::codeFixes, &Module::nearFixes, &Module::procFixes, &Module::nearProcFixes})
    std::reverse((module.*list).begin(), (module.*list).end());
  std::reverse(module.dataRelocs.begin(), module.dataRelocs.end());
}

// The image goes to the file padded to whole paragraphs, the padding a
// filler procedure, and the tables to their stores.
void SwapStorage::ModuleLoaded(Module& module, std::uint16_t filePos) {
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
  imagesOnTheWay_.push_back(ImageOnTheWay{module.swapPos + module.codeSize, filePos, out_.Mark()});
  FollowImagesOnTheWay();
  TablesAway(module, kAllTables, TablesState::Changed);
}

// The images go to the file, and the phases after loading read them from
// there.
void SwapStorage::EndLoading() {
  swap_.EndPhase();
  FollowImagesOnTheWay();
  out_.EndHold();
}

void SwapStorage::FollowImagesOnTheWay() {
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

void SwapStorage::CodeIn(Module& module) {
  switch (swap_.ReadAt(module.swapPos, module.codeSize)) {
    case SwapFile::ReadResult::kDone: return;
    case SwapFile::ReadResult::kReadFailed: Fatal("error reading swap file");
    case SwapFile::ReadResult::kWriteFailed: Fatal("error writing swap file");
  }
}

// The layout's fillers wait beside the procedures in the table store
// (AppendProcLater); their bytes in the image come now, which saved the
// layout reading and writing the image.
void SwapStorage::CodeWithFillersIn(Module& module) {
  CodeIn(module);
  for (const Proc& filler : module.procsToAppend) std::memset(swap_.buffer() + filler.offset, 0x90, filler.size);
}

void SwapStorage::CodeOut(Module& module) {
  if (!swap_.WriteAt(module.swapPos, module.codeSize)) Fatal("error writing swap file");
}

void SwapStorage::EndPhase() {
  if (!swap_.EndPhase()) Fatal("error writing swap file");
}

void SwapStorage::TablesAway(Module& module, unsigned groups, TablesState state) {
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

void SwapStorage::WriteToStore(TableStore& store, std::uint64_t position, const void* source, std::size_t size) {
  if (!store.Write(position, source, size)) Fatal("error writing swap file");
}

const std::uint8_t* SwapStorage::FetchFromStore(TableStore& store, std::uint64_t position, std::size_t size) {
  const std::uint8_t* stored = store.Fetch(position, size);
  if (stored == nullptr) Fatal(store.WriteFailed() ? "error writing swap file" : "error reading swap file");
  return stored;
}

void SwapStorage::TablesIn(Module& module, unsigned groups) {
  for (TableGroup group : {kProcTables, kFixTables}) {
    Module::StoredTables& stored = module.stored[GroupIndex(group)];
    if ((groups & group) == 0 || !stored.away) continue;
    if (stored.stale) throw LinkError{StopKind::Internal, "tables changed and not stored?!", "", 0};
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

// The tables wait in their stores until pruning is done: their windows'
// memory is not held meanwhile.
void SwapStorage::TablesIdle() {
  for (TableStore& store : tableStores_) store.ReleaseWindow();
}

// Loading stored each module's tables behind the previous module's, and the
// removal visits them in that order and only ever shrinks them: the stores
// pack them as it goes.
void SwapStorage::BeginRemoval(const std::deque<Module>& modules) {
  packing_ = StoredInModuleOrder(modules);
  if (!packing_) return;
  for (TableStore& store : tableStores_) store.BeginPacking();
  swap_.BeginPacking();
}

bool SwapStorage::StoredInModuleOrder(const std::deque<Module>& modules) const {
  std::uint64_t imagesEnd = 0;
  for (const Module& m : modules) {
    if (m.swapPos < imagesEnd) return false;
    imagesEnd = std::uint64_t{m.swapPos} + m.codeSize;
  }
  for (std::size_t group = 0; group < kTableGroups; ++group) {
    std::uint64_t end = 0;
    for (const Module& m : modules) {
      const Module::StoredTables& stored = m.stored[group];
      if (!stored.away || stored.position < end) return false;
      end = stored.position + stored.room;
    }
  }
  return true;
}

std::uint8_t* SwapStorage::CodeToChange(Module& module) {
  if (resident_ == nullptr) {
    CodeIn(module);
    resident_ = &module;
  } else if (resident_ != &module) {
    Fatal("dirty swapBuffer?!");
  }
  return swap_.buffer();
}

// Packed in the swap file, the image takes its size padded as the layout
// will pad it, the padding written with it, as the layout's filler: the
// images then go out one behind the other.
void SwapStorage::CodeChanged(Module& module, std::uint16_t imageRoom) {
  std::uint16_t imageBytes = module.codeSize;
  FilePacker& packer = swap_.packer();
  if (packer.Active()) {
    const auto room = static_cast<std::uint16_t>((module.codeSize + 15u) & ~15u);
    if (packer.End() <= module.swapPos && room <= imageRoom) {
      module.swapPos = static_cast<std::uint32_t>(packer.Pack(room));
      std::memset(swap_.buffer() + module.codeSize, 0x90, room - module.codeSize);
      imageBytes = room;
    } else {
      packer.Keep(module.swapPos, imageRoom);
    }
  }
  if (resident_ != nullptr) {
    if (!swap_.WriteAt(module.swapPos, imageBytes)) Fatal("error writing swap file");
    resident_ = nullptr;
  }
}

void SwapStorage::RemovalDone(Module& module, bool changed) {
  if (packing_ && !changed) swap_.packer().Keep(module.swapPos, module.codeSize);
  TablesAway(module, kAllTables, changed ? TablesState::Changed : TablesState::Unchanged);
}

void SwapStorage::EndRemoval() {
  if (packing_) {
    for (TableStore& store : tableStores_)
      if (!store.EndPacking()) Fatal("error writing swap file");
    if (!swap_.EndPacking()) Fatal("error writing swap file");
  }
  EndPhase();
}

// Loading padded every image, and only the removal of procedures makes one
// that the layout must pad. The filler's bytes go into the image when the
// fixups bring it in, which saves reading and writing it here.
void SwapStorage::AddFiller(Module& module, const Proc& filler) {
  if (!optimize_) throw LinkError{StopKind::Internal, "misaligned code segment?!", "", 0};
  if (module.stored[GroupIndex(kProcTables)].away) module.AppendProcLater(filler);
  else module.AppendProcAfterLoading(filler);
}

}  // namespace tarvik
