// tarvik, the linker: object modules (.M2O) in, a DOS executable (.EXE) and
// its debug information file (.DBG) out. One Linker object holds the whole
// state of a run; its phases run in a fixed order over one model.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/arguments.h"
#include "common/console.h"
#include "common/files.h"
#include "linker/errors.h"
#include "linker/flat_hash.h"
#include "linker/heap_model.h"
#include "linker/module_storage.h"
#include "linker/object_reader.h"
#include "linker/reference_graph.h"
#include "linker/tables.h"
#include "linker/writer.h"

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
  // Driver.
  void ParseOptions(m2::ArgumentScanner& arguments);
  void ChooseStorage();
  void CreateInitialModules();
  void Link();
  void LoadModules();
  void WriteOutputs();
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

  // Code and data of the current module.
  std::uint8_t* CodeBytes(Module& module) { return storage_->CodeBytes(module); }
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
  // Whether no procedure answers a reference's target.
  bool TargetMissing(const Reference& r) const {
    if (r.targetModule - 1u >= byNumber_.size()) return true;
    return !byNumber_[r.targetModule - 1u]->HasProcNumber(r.targetProc);
  }
  void LayoutSegments();
  void ApplyFixups();
  void WriteExecutable();
  void Segment(std::uint8_t key, std::string_view kind, const std::string& name, std::uint16_t para,
               std::uint16_t size);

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
  // The indexes by number of the module being loaded grow in these buffers,
  // which keep their capacity from one module to the next.
  struct LoadBuffers {
    std::vector<std::int32_t> firstProcByNumber;
    std::vector<std::uint16_t> offsetByNumber;
  } loadBuffers_;
  std::vector<CodePiece> codePieces_;  // of the module being loaded
  std::uint32_t codeRoom_ = 0;         // the storage's CodeRoom
  // Modules whose curnum an import of the module being loaded has set.
  std::vector<std::uint16_t> importedNow_;
  // curnum -> the first module (by number) that carries it, while adjusting.
  std::vector<std::uint16_t> moduleByCurnum_;

  // "/O": the references between procedures.
  ReferenceGraph graph_;
  std::vector<std::uint32_t> moduleReferences_;  // those of the module being adjusted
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

  // Where the code and the tables live: in memory, or with "/SWAP" in the
  // swap file; chosen once, from the options.
  std::unique_ptr<ModuleStorage> storage_;

  std::uint16_t corePara_ = 0;
  std::uint32_t relocationCount_ = 0;

  OutputWriter writer_{out_};

  HeapModel heap_;
};

}  // namespace tarvik
