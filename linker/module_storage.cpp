// The modules' code and tables held in memory, each module with its own.
#include "linker/module_storage.h"

#include "linker/heap_pages.h"

namespace tarvik {

namespace {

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

void InMemoryStorage::Open() { BackHeapWithLargePages(); }

void InMemoryStorage::LendTables(Module& module) {
  LoadBuffers& b = loadBuffers_;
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

void InMemoryStorage::KeepTables(Module& module, const std::vector<CodePiece>& code) {
  // The code, the data-segment word and the procedures' pieces, goes where
  // it stays in one copy, with room for the layout's filler; the procedures
  // keep room for the filler's procedure.
  module.code.reserve((module.codeSize + 15u) & ~15u);
  module.code.assign(2, 0);
  for (const CodePiece& piece : code) {
    module.code.insert(module.code.end(), piece.bytes, piece.bytes + piece.size);
    heap_.Allocate(piece.size);
  }
  LoadBuffers& b = loadBuffers_;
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

std::uint8_t* InMemoryStorage::BinaryImage(Module& module) {
  module.code.assign(2 + HeapModel::kBinaryImageBlock, 0);
  heap_.Allocate(HeapModel::kBinaryImageBlock);
  return module.code.data() + 2;
}

void InMemoryStorage::AddFiller(Module& module, const Proc& filler) {
  module.code.resize(std::size_t{filler.offset} + filler.size, 0x90);
  heap_.Allocate(filler.size);
  module.AppendProcAfterLoading(filler);
}

}  // namespace tarvik
