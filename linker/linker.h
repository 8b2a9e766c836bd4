// tarvik, the linker: object modules (.M2O) in, a DOS executable (.EXE) and
// its debug information file (.DBG) out. One Linker object holds the whole
// state of a run; its phases run in a fixed order over one model.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/arguments.h"
#include "common/console.h"
#include "common/files.h"
#include "common/outputfile.h"
#include "linker/errors.h"
#include "linker/flat_hash.h"
#include "linker/heap_model.h"
#include "linker/name_counts.h"
#include "linker/object_reader.h"
#include "linker/swap_file.h"
#include "linker/table_store.h"
#include "linker/tables.h"

namespace tarvik {

struct LinkOptions {
  std::uint16_t stackSize = 8192;   // bytes
  std::uint16_t heapSize = 0xFFFF;  // paragraphs; 0FFFFH asks for all memory
  bool optimize = false;
  bool lineInfo = false;
  bool ignoreKeys = false;
  bool useSwap = false;
  std::string swapPath;
};

// True for the linker's own switches: /S /H /O /L /K /SWAP in any letter case.
bool IsLinkerSwitch(std::string_view argument);

class Linker {
 public:
  explicit Linker(m2::TextOutput& out) : out_(out) {}
  Linker(const Linker&) = delete;
  Linker& operator=(const Linker&) = delete;

  // The whole run after start-up: banner, options, Link, "Memory left:".
  // Returns 0; every early stop is thrown as a LinkError.
  int Run(m2::ArgumentScanner& arguments);
  // Prints a stop's text, cleans up as the stop requires, and gives the exit code.
  int Stop(const LinkError& error);

  // The state, for tests and for the phases.
  const LinkOptions& options() const { return options_; }
  const std::deque<Module>& modules() const { return modules_; }
  std::uint16_t corePara() const { return corePara_; }
  std::uint32_t relocationCount() const { return relocationCount_; }
  std::uint16_t FreeParagraphs() const { return heap_.FreeParagraphs(); }

 private:
  friend class LinkerTestAccess;

  // Driver.
  void ParseOptions(m2::ArgumentScanner& arguments);
  void PrepareSwapFile();
  void CreateInitialModules();
  void Link();
  [[noreturn]] void Fatal(std::string message, std::string context = {}) const;
  [[noreturn]] void InternalError(std::string message) const;

  // Tables.
  Module& NewModule(std::string name);
  Module& ModP(std::uint16_t number) {
    if (number == 0 || number > byNumber_.size()) ModuleNotFound(number);
    return *byNumber_[number - 1u];
  }
  [[noreturn]] void ModuleNotFound(std::uint16_t number) const;
  Proc& ProcP(Module& module, std::uint16_t number) {
    Proc* proc = module.FindProc(number);
    if (proc == nullptr) ProcNotFound(module, number);
    return *proc;
  }
  [[noreturn]] void ProcNotFound(const Module& module, std::uint16_t number) const;
  // ProcP's offset, from the index that stays in memory.
  std::uint16_t ProcOffset(Module& module, std::uint16_t number) {
    if (!module.HasProcNumber(number)) ProcNotFound(module, number);
    return module.offsetByNumber[number];
  }
  Module* FindModuleByName(const std::string& name);
  void RenameModule(Module& module, std::string newName);

  // Loading.
  void LoadModule(Module& module);
  void OpenObjectFile(const std::string& moduleName);
  void ReadHeader(Module& module);
  void ReadImport();
  void ReadProcedure(Module& module);
  void ReadData(Module& module);
  void ReadLineNumbers(Module& module);
  const std::uint8_t* TakeProcedure(Module& module, const std::uint8_t* p, const std::uint8_t* end);
  void KeepProcedure(Module& module, const Proc& proc, const std::uint8_t* code);
  void ApplyHeaderKey(Module& module, std::uint32_t key);
  void LoadBinaryModule(Module& module);
  void LendLoadBuffers(Module& module);
  void KeepExactTables(Module& module);
  void WriteNewImage(Module& module);
  // While loading, the images appended to the swap file reach it many at a
  // time. Until an image is in the file, the console after it is held back:
  // a write that fails then stops the link as writing that image alone
  // would have, at its module's file position and with the console as it
  // was then. Called after each image, and when loading ends or stops.
  void FollowImagesOnTheWay();

  // Swap file.
  void SwapIn(Module& module);
  void SwapOut(Module& module);
  // A module's image into the swap buffer, whatever the phase.
  void ReadImage(const Module& module);
  // After a phase that wrote images: they are in the file.
  void EndSwapPhase();
  // With the swap file in use only one module's tables are in memory at a
  // time: a phase brings them in, and puts them away again, written back to
  // the table store when it changed them and they are needed again.
  void BringTablesIn(Module& module, unsigned groups);
  enum class TablesState { Unchanged, Changed, NotNeededAgain };
  void PutTablesAway(Module& module, unsigned groups, TablesState state);
  // Writes bytes into a store, or fetches bytes stored; either stops the
  // link with the swap file's message when the store fails.
  void WriteToStore(TableStore& store, std::uint64_t position, const void* source, std::size_t size);
  const std::uint8_t* FetchFromStore(TableStore& store, std::uint64_t position, std::size_t size);

  // Code and data of the current module.
  std::uint8_t* CodeBytes(Module& module) { return options_.useSwap ? swap_.buffer() : module.code.data(); }
  // The words of the current module's code and data that the fixups read and
  // write: a code word must lie inside the module's procedures, a data word
  // inside the loader's chunk.
  class Words {
   public:
    Words(const Linker& linker, std::uint8_t* bytes, std::uint32_t limit, const char* peekMessage,
          const char* pokeMessage)
        : linker_(linker), bytes_(bytes), limit_(limit), peekMessage_(peekMessage), pokeMessage_(pokeMessage) {}
    std::uint16_t Peek(std::uint16_t offset) const {
      if (offset + 1u >= limit_) linker_.Fatal(peekMessage_);
      return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1u] << 8));
    }
    void Poke(std::uint16_t offset, std::uint16_t value) const {
      if (offset + 1u >= limit_) linker_.Fatal(pokeMessage_);
      bytes_[offset] = static_cast<std::uint8_t>(value);
      bytes_[offset + 1u] = static_cast<std::uint8_t>(value >> 8);
    }

   private:
    const Linker& linker_;
    std::uint8_t* const bytes_;
    const std::uint32_t limit_;
    const char* const peekMessage_;
    const char* const pokeMessage_;
  };
  // PeekCode and PokeCode, PeekData and PokeData of the current module.
  Words CodeWords(Module& m) {
    return Words(*this, CodeBytes(m), m.offsetByNumber.empty() ? 0 : m.codeSize, "bad PeekCode offset",
                 "bad PokeCode offset");
  }
  Words DataWords(Module& m) {
    return Words(*this, m.data.data(), m.hasDataChunk ? m.chunkSize : 0, "bad PeekData offset", "bad PokeData offset");
  }
  std::uint16_t ActualMod(std::uint16_t localNumber) {
    if (localNumber == 0) return currentModule_->number;
    if (localNumber < moduleByCurnum_.size() && moduleByCurnum_[localNumber] != 0) return moduleByCurnum_[localNumber];
    return ActualModNotImported(localNumber);
  }
  std::uint16_t ActualModNotImported(std::uint16_t localNumber);
  // The word DOS relocates for a far pointer is its segment, two bytes in.
  static constexpr std::uint16_t kFarPointerSegment = 2;
  bool IsRunTimeSupport(std::uint16_t moduleNumber) const {
    return moduleNumber == m2procs_ || moduleNumber == m2reals_ || moduleNumber == m2longs_;
  }

  // Phases after loading.
  void AdjustModule();
  void OptimizeRefs();
  // Whether the images and the tables lie in the files in module order,
  // one behind the other, as loading put them.
  bool StoredInModuleOrder() const;
  // "/O": each (module, procedure number up to 255) has the id
  // module * 256 + number; id 0 (module 0 is no module) stands for every
  // target with a larger number, none of which is a procedure.
  static std::uint32_t ProcId(std::uint32_t module, std::uint32_t proc) {
    return proc <= 0xFF ? module << 8 | proc : 0;
  }
  std::uint32_t TargetId(const Reference& r) const {
    return r.targetModule <= moduleCount_ ? ProcId(r.targetModule, r.targetProc) : 0;
  }
  // A packed reference from a procedure that pruning may take references
  // from (IsPrunable, but for the run-time support, which is known only
  // once every module is loaded).
  static bool FromPrunableSource(std::uint32_t packedWord) {
    return (packedWord & 0xFF00) != 0 && (packedWord & 0xFF) - 1u < 250u;
  }
  // Room in the tables by id for every module there is.
  void GrowReferenceTables();
  // Counts the names a module's references give, notes the procedures that
  // pruning could take references from, and keeps the block: in memory, or
  // with the swap file in use in the reference store.
  void KeepReferences(std::uint16_t fromModule, const std::vector<std::uint32_t>& words);
  // A block's words, valid until the next call.
  const std::uint32_t* ReferenceWords(const ReferenceBlock& block);
  void PruneReferences();
  // Whether pruning may take out a reference: one from a procedure (not a
  // body, nor one numbered above 250, which are always kept) to a procedure
  // outside the run-time support.
  bool IsPrunable(const Reference& r) const {
    return r.targetProc != 0 && r.fromProc != 0 && r.fromProc <= 250 && !IsRunTimeSupport(r.targetModule);
  }
  // Whether a reference is left after pruning.
  bool IsLeft(const Reference& r) const { return !IsPrunable(r) || namedBy_.Named(ProcId(r.fromModule, r.fromProc)); }
  // Whether no procedure answers a reference's target.
  bool TargetMissing(const Reference& r) const {
    if (r.targetModule - 1u >= byNumber_.size()) return true;
    return !byNumber_[r.targetModule - 1u]->HasProcNumber(r.targetProc);
  }
  // True when it removed procedures (and so changed the module's tables).
  bool RemoveUnreferenced(Module& module);
  void LayoutSegments();
  void ApplyFixups();
  void OpenOutputFiles();
  void WriteExecutable();
  void Segment(std::uint8_t key, std::string_view kind, const std::string& name, std::uint16_t para,
               std::uint16_t size);
  void CloseOutputFiles();

  // Buffered output of the executable and the debug file: buffers large
  // enough that writing costs few system calls.
  static constexpr std::size_t kOutBufferSize = 32768;
  static constexpr std::size_t kDbgBufferSize = 16384;
  void OutBytes(const std::uint8_t* bytes, std::size_t size);
  void OutWord(std::uint16_t word) {
    if (outFill_ + 2 > kOutBufferSize) FlushOutput();
    outBuffer_[outFill_++] = static_cast<std::uint8_t>(word);
    outBuffer_[outFill_++] = static_cast<std::uint8_t>(word >> 8);
  }
  void OutZeros(std::size_t n);
  void OutRelocations(const std::vector<std::uint16_t>& fixes, std::uint16_t shift, std::uint16_t segment);
  void FlushOutput();
  void DbgByte(std::uint8_t b) {
    if (dbgFill_ == kDbgBufferSize) FlushDbg();
    dbgBuffer_[dbgFill_++] = b;
  }
  void DbgWord(std::uint16_t word) {
    DbgByte(static_cast<std::uint8_t>(word));
    DbgByte(static_cast<std::uint8_t>(word >> 8));
  }
  void DbgName(std::string_view name);
  void DbgProcRecord(const char* name, std::size_t length, std::uint16_t offset);
  void DbgNameOfLength(const char* name, std::size_t length);
  void FlushDbg();
  [[noreturn]] void OutputWriteError();

  m2::TextOutput& out_;
  LinkOptions options_;
  std::string mainArgument_;

  std::deque<Module> modules_;                                   // moduleList
  std::vector<Module*> byNumber_;                                // number n is byNumber_[n - 1]
  std::unordered_map<std::string, std::uint16_t> moduleByName_;  // first module of each name
  std::uint16_t moduleCount_ = 0;
  Module* currentModule_ = nullptr;
  std::optional<std::uint8_t> memoryModel_;
  std::uint16_t m2procs_ = kNotLoaded, m2reals_ = kNotLoaded, m2longs_ = kNotLoaded;

  ObjectReader reader_;
  // The tables of the module being loaded grow in these buffers, which keep
  // their capacity from one module to the next; each module keeps copies of
  // exactly its size. No table is grown afresh for every module.
  struct LoadBuffers {
    std::vector<Proc> procs;
    std::string procNames;
    std::vector<LineRecord> lines;
    std::vector<std::int32_t> firstProcByNumber;
    std::vector<std::uint16_t> offsetByNumber;
    std::vector<std::uint16_t> dataFixes, codeFixes, nearFixes, procFixes, nearProcFixes;
    std::vector<DataReloc> dataRelocs;
  } loadBuffers_;
  // The procedures' code of the module being loaded, where the file's buffer
  // holds it: it is copied once, when the module's size is known.
  struct CodePiece {
    const std::uint8_t* bytes;
    std::uint16_t size;
  };
  std::vector<CodePiece> codePieces_;
  // Modules whose curnum an import of the module being loaded has set.
  std::vector<std::uint16_t> importedNow_;
  // curnum -> the first module (by number) that carries it, while adjusting.
  std::vector<std::uint16_t> moduleByCurnum_;

  // The references of "/O" in blocks (one per module that made any), oldest
  // first; the list runs newest first.
  std::vector<ReferenceBlock> references_;
  TableStore referenceStore_;                    // their words, with the swap file in use
  std::vector<std::uint32_t> referenceScratch_;  // a block's words as fetched
  // Per id: how many references (left) name it.
  NameCounts namedBy_;
  // Per id, a bit: references that pruning could take out may come from it.
  std::vector<std::uint64_t> refersOut_;
  bool RefersOut(std::uint32_t id) const { return (refersOut_[id >> 6] >> (id & 63)) & 1; }
  std::vector<Reference> unusualReferences_;     // those that do not pack (ReferenceBlock)
  std::vector<std::uint32_t> moduleReferences_;  // those of the module being adjusted
  std::uint32_t PackReference(const Reference& r) {
    if ((r.targetModule | r.targetProc | r.fromProc) <= 0xFF)
      return static_cast<std::uint32_t>(r.targetModule) << 16 | static_cast<std::uint32_t>(r.targetProc) << 8 |
             r.fromProc;
    unusualReferences_.push_back(r);
    return kUnusualReference + static_cast<std::uint32_t>(unusualReferences_.size() - 1);
  }
  Reference UnpackReference(const ReferenceBlock& block, std::uint32_t word) const {
    if (word >= kUnusualReference) return unusualReferences_[word - kUnusualReference];
    return Reference{static_cast<std::uint16_t>(word >> 16), static_cast<std::uint16_t>((word >> 8) & 0xFF),
                     block.fromModule, static_cast<std::uint16_t>(word & 0xFF)};
  }
  // The references the module being adjusted has added: those within the
  // module (near calls, most of all references) as a bit for each pair of
  // target and source procedure number, clear again between modules; the
  // others in a key set.
  std::vector<std::uint64_t> ownReferencePairs_;
  FlatKeySet referenceKeys_;
  // While a module is adjusted for "/O": the number of the procedure that
  // holds each code offset (OffsetInProc).
  std::vector<std::uint8_t> procNumberAt_;  // an object module's numbers are bytes
  // While a module's procedures are removed: where each code offset goes.
  std::vector<std::uint16_t> offsetTable_;

  SwapFile swap_;
  std::string swapName_;
  struct ImageOnTheWay {
    std::uint32_t end;          // in the swap file
    std::uint16_t filePos;      // where the module's file had been read to
    std::uint64_t consoleMark;  // what the console had shown
  };
  std::vector<ImageOnTheWay> imagesOnTheWay_;
  std::size_t firstOnTheWay_ = 0;
  TableStore tableStores_[kTableGroups];  // by GroupIndex
  // Holds no module: its tables lend their memory to the module whose
  // tables come in from the table stores.
  Module spareTables_;
  Module* swapResident_ = nullptr;

  std::uint16_t corePara_ = 0;
  std::uint32_t relocationCount_ = 0;

  std::string exeName_, dbgName_;
  // Each is written beside its target and put in its place, the two
  // together, only when both are complete (OutputFile).
  m2::OutputFile exeFile_, dbgFile_;
  std::vector<std::uint8_t> outBuffer_, dbgBuffer_;
  std::size_t outFill_ = 0, dbgFill_ = 0;

  HeapModel heap_;
};

}  // namespace tarvik
