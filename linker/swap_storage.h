// "/SWAP": the modules' code in the swap file, one image in memory at a time
// in the swap buffer, and their tables in the table stores beside it, one
// module's in memory at a time.
#pragma once

#include <string>
#include <vector>

#include "common/console.h"
#include "linker/module_storage.h"
#include "linker/object_reader.h"
#include "linker/swap_file.h"
#include "linker/table_store.h"

namespace tarvik {

// The words of the "/O" references in a table store.
class WordsInTableStore final : public ReferenceWordStore {
 public:
  // A failed write or fetch stops the link with the swap file's message,
  // at the file position `reader` stands at.
  WordsInTableStore(TableStore& store, const ObjectReader& reader) : store_(store), reader_(reader) {}
  void Keep(ReferenceBlock& block, const std::vector<std::uint32_t>& words) override;
  const std::uint32_t* Words(const ReferenceBlock& block) override;
  void Release() override {
    std::vector<std::uint32_t>().swap(scratch_);
    store_.Close();
  }

 private:
  TableStore& store_;
  const ObjectReader& reader_;
  std::vector<std::uint32_t> scratch_;  // a block's words as fetched
};

class SwapStorage final : public ModuleStorage {
 public:
  // The swap file goes to `directory` (the current one when empty). The
  // console is held back while images are on their way to the file; the
  // reader gives the file position of a stop.
  SwapStorage(std::string directory, bool optimize, m2::TextOutput& out, const ObjectReader& reader, HeapModel& heap)
      : directory_(std::move(directory)),
        optimize_(optimize),
        out_(out),
        reader_(reader),
        heap_(heap),
        words_(referenceStore_, reader) {}

  void Open() override;
  void Close() override { swap_.Remove(); }
  std::optional<LinkError> SettleBeforeStop() override;
  void AfterStop(StopKind kind) override;

  void BeginLoading() override { out_.Hold(); }
  std::uint32_t CodeRoom() const override { return SwapFile::kBufferSize; }
  void LendTables(Module& module) override;
  void KeepTables(Module& module, const std::vector<CodePiece>& code) override;
  std::uint8_t* BinaryImage(Module&) override { return swap_.buffer() + 2; }
  void BinaryImageRead(Module&) override {}
  void ModuleLoaded(Module& module, std::uint16_t filePos) override;
  void EndLoading() override;

  std::uint8_t* CodeBytes(Module&) override { return swap_.buffer(); }
  void CodeIn(Module& module) override;
  void CodeWithFillersIn(Module& module) override;
  void CodeOut(Module& module) override;
  void TablesIn(Module& module, unsigned groups) override;
  void TablesAway(Module& module, unsigned groups, TablesState state) override;
  void EndPhase() override;

  ReferenceWordStore& References() override { return words_; }
  void TablesIdle() override;
  void BeginRemoval(const std::deque<Module>& modules) override;
  std::uint8_t* CodeToChange(Module& module) override;
  void CodeChanged(Module& module, std::uint16_t imageRoom) override;
  void RemovalDone(Module& module, bool changed) override;
  void EndRemoval() override;

  void AddFiller(Module& module, const Proc& filler) override;

 private:
  [[noreturn]] void Fatal(const char* message) const;
  // While loading, the images appended to the swap file reach it many at a
  // time. Until an image is in the file, the console after it is held back:
  // a write that fails then stops the link as writing that image alone
  // would have, at its module's file position and with the console as it
  // was then. Called after each image, and when loading ends or stops.
  void FollowImagesOnTheWay();
  // Writes bytes into a store, or fetches bytes stored; either stops the
  // link with the swap file's message when the store fails.
  void WriteToStore(TableStore& store, std::uint64_t position, const void* source, std::size_t size);
  const std::uint8_t* FetchFromStore(TableStore& store, std::uint64_t position, std::size_t size);
  // Whether the images and the tables lie in the files in module order,
  // one behind the other, as loading put them.
  bool StoredInModuleOrder(const std::deque<Module>& modules) const;

  const std::string directory_;
  const bool optimize_;
  m2::TextOutput& out_;
  const ObjectReader& reader_;
  HeapModel& heap_;

  SwapFile swap_;
  struct ImageOnTheWay {
    std::uint32_t end;          // in the swap file
    std::uint16_t filePos;      // where the module's file had been read to
    std::uint64_t consoleMark;  // what the console had shown
  };
  std::vector<ImageOnTheWay> imagesOnTheWay_;
  std::size_t firstOnTheWay_ = 0;
  TableStore tableStores_[kTableGroups];  // by GroupIndex
  TableStore referenceStore_;             // the words of "/O"
  WordsInTableStore words_;
  // Holds no module: its tables lend their memory to the module whose
  // tables come in from the table stores.
  Module spareTables_;
  Module* resident_ = nullptr;  // whose image the removal holds in the buffer
  bool packing_ = false;        // the removal packs the files
};

}  // namespace tarvik
