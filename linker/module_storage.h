// Where the modules' code and tables live between the phases of a link: in
// memory (InMemoryStorage), or in the swap file and its table stores
// (SwapStorage, "/SWAP"). The link chooses one at start; the phases ask it
// for a module's code and tables and give them back, and never ask which
// one it is.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "linker/errors.h"
#include "linker/heap_model.h"
#include "linker/tables.h"

namespace tarvik {

// The procedures' code of the module being loaded, where the object file's
// buffer holds it (it stays there until the next file is opened): it is
// put together once, when the module's size is known.
struct CodePiece {
  const std::uint8_t* bytes;
  std::uint16_t size;
};

// How a phase leaves a module's tables: as they came, changed (they must be
// stored again), or not needed by any later phase.
enum class TablesState { Unchanged, Changed, NotNeededAgain };

// The words of the "/O" references, a block per module that made any.
class ReferenceWordStore {
 public:
  virtual ~ReferenceWordStore() = default;
  // Keeps a block's words; the block learns where they are.
  virtual void Keep(ReferenceBlock& block, const std::vector<std::uint32_t>& words) = 0;
  // A block's words, valid until the next call.
  virtual const std::uint32_t* Words(const ReferenceBlock& block) = 0;
  // The words are not needed again.
  virtual void Release() {}
};

// The words in each block's own vector.
class WordsInMemory final : public ReferenceWordStore {
 public:
  void Keep(ReferenceBlock& block, const std::vector<std::uint32_t>& words) override {
    block.words.assign(words.begin(), words.end());
  }
  const std::uint32_t* Words(const ReferenceBlock& block) override { return block.words.data(); }
};

class ModuleStorage {
 public:
  virtual ~ModuleStorage() = default;

  // Start and end of a link, and its stops.
  // Makes the storage ready; may stop the link.
  virtual void Open() = 0;
  // A complete link is over.
  virtual void Close() {}
  // Before a stop is reported: what the storage still owes is settled. A
  // stop that this brings out replaces the one reported.
  virtual std::optional<LinkError> SettleBeforeStop() { return std::nullopt; }
  // After the stop's text: the files that the stop takes away, or leaves.
  virtual void AfterStop(StopKind) {}

  // Loading, module by module.
  virtual void BeginLoading() {}
  // The largest end of code a module may reach here: beyond it the loader
  // stops ("code does not fit in the swap buffer"). In memory only the code
  // segment's own limit applies, which the loader checks apart.
  virtual std::uint32_t CodeRoom() const { return 0x1FFFF; }
  // The tables of a module to be loaded grow in memory lent to it.
  virtual void LendTables(Module& module) = 0;
  // Once its file is read: the module's code put together from the pieces,
  // and its tables kept in exactly their size.
  virtual void KeepTables(Module& module, const std::vector<CodePiece>& code) = 0;
  // Where a run-time support image is read to, right after the data-segment
  // word, with room for HeapModel::kBinaryImageBlock bytes; then its size.
  virtual std::uint8_t* BinaryImage(Module& module) = 0;
  virtual void BinaryImageRead(Module& module) = 0;
  // A module is loaded and adjusted; `filePos` is where its file was read to.
  virtual void ModuleLoaded(Module&, std::uint16_t /*filePos*/) {}
  virtual void EndLoading() {}

  // A module's code bytes (codeSize of them) while it is in.
  virtual std::uint8_t* CodeBytes(Module& module) = 0;
  // Brings the code in for a phase; with the layout's fillers, for the fixups.
  virtual void CodeIn(Module&) {}
  virtual void CodeWithFillersIn(Module&) {}
  // The code changed by the phase goes back.
  virtual void CodeOut(Module&) {}
  // Brings a module's tables (TableGroup bits) in, and puts them away.
  virtual void TablesIn(Module&, unsigned /*groups*/) {}
  virtual void TablesAway(Module&, unsigned /*groups*/, TablesState) {}
  // After a phase that wrote code back: it is all stored.
  virtual void EndPhase() {}

  // "/O". The references' words, and the tables kept idle while pruning.
  virtual ReferenceWordStore& References() = 0;
  virtual void TablesIdle() {}
  // The removal of procedures, module by module in list order.
  virtual void BeginRemoval(const std::deque<Module>&) {}
  // The code that the removal closes up, and where it is done with; the
  // image took `imageRoom` bytes before.
  virtual std::uint8_t* CodeToChange(Module& module) = 0;
  virtual void CodeChanged(Module& module, std::uint16_t imageRoom) = 0;
  // A module is done with; `changed` when procedures were removed.
  virtual void RemovalDone(Module& module, bool changed) = 0;
  virtual void EndRemoval() {}

  // The layout pads a module's code to whole paragraphs with a filler.
  virtual void AddFiller(Module& module, const Proc& filler) = 0;
};

// Everything in memory: each module keeps its code and its tables.
class InMemoryStorage final : public ModuleStorage {
 public:
  explicit InMemoryStorage(HeapModel& heap) : heap_(heap) {}

  void Open() override;
  void LendTables(Module& module) override;
  void KeepTables(Module& module, const std::vector<CodePiece>& code) override;
  std::uint8_t* BinaryImage(Module& module) override;
  void BinaryImageRead(Module& module) override { module.code.resize(module.codeSize); }
  std::uint8_t* CodeBytes(Module& module) override { return module.code.data(); }
  ReferenceWordStore& References() override { return words_; }
  std::uint8_t* CodeToChange(Module& module) override { return module.code.data(); }
  void CodeChanged(Module& module, std::uint16_t) override { module.code.resize(module.codeSize); }
  void RemovalDone(Module&, bool) override {}
  void AddFiller(Module& module, const Proc& filler) override;

 private:
  HeapModel& heap_;
  // The tables of the module being loaded grow in these buffers, which keep
  // their capacity from one module to the next; each module keeps copies of
  // exactly its size. No table is grown afresh for every module.
  struct LoadBuffers {
    std::vector<Proc> procs;
    std::string procNames;
    std::vector<LineRecord> lines;
    std::vector<std::uint16_t> dataFixes, codeFixes, nearFixes, procFixes, nearProcFixes;
    std::vector<DataReloc> dataRelocs;
  } loadBuffers_;
  WordsInMemory words_;
};

}  // namespace tarvik
