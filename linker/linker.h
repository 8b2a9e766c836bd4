// tarvik, the linker: object modules (.M2O) in, a DOS executable (.EXE) and
// its debug information file (.DBG) out. One Linker object holds the whole
// state of a run: the options and the program (program.h), where the code
// and tables live (ModuleStorage), the "/O" reference graph and the output
// writer. Link() runs the passes in a fixed order over that state; loading
// is the Linker's own pass, the others take a LinkContext.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/arguments.h"
#include "common/console.h"
#include "linker/errors.h"
#include "linker/flat_hash.h"
#include "linker/heap_model.h"
#include "linker/module_storage.h"
#include "linker/object_reader.h"
#include "linker/program.h"
#include "linker/reference_graph.h"
#include "linker/tables.h"
#include "linker/writer.h"

namespace tarvik {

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

 private:
  // Driver.
  void ParseOptions(m2::ArgumentScanner& arguments);
  void ChooseStorage();
  void CreateInitialModules();
  void Link();
  LinkContext Context() { return LinkContext{options_, program_, *storage_, heap_, out_, reader_}; }
  [[noreturn]] void Fatal(std::string message, std::string context = {}) const;

  // The modules' list and its indexes.
  Module& NewModule(std::string name);
  Module* FindModuleByName(const std::string& name);
  void RenameModule(Module& module, std::string newName);

  // Loading: every module, each adjusted as it comes (fixups.cpp).
  void LoadModules();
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
  void AdjustModule();
  std::uint16_t ActualMod(std::uint16_t localNumber) {
    if (localNumber == 0) return currentModule_->number;
    if (localNumber < moduleByCurnum_.size() && moduleByCurnum_[localNumber] != 0) return moduleByCurnum_[localNumber];
    return ActualModNotImported(localNumber);
  }
  std::uint16_t ActualModNotImported(std::uint16_t localNumber);

  void WriteOutputs(LinkContext& c);

  m2::TextOutput& out_;
  LinkOptions options_;
  std::string mainArgument_;
  Program program_;
  HeapModel heap_;
  // Where the code and the tables live: in memory, or with "/SWAP" in the
  // swap file; chosen once, from the options.
  std::unique_ptr<ModuleStorage> storage_;

  // The loader's state.
  ObjectReader reader_;
  Module* currentModule_ = nullptr;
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
  // The references the module being adjusted has added for "/O": those
  // within the module (near calls, most of all references) as a bit for
  // each pair of target and source procedure number, clear again between
  // modules; the others in a key set; all of them in a buffer.
  std::vector<std::uint64_t> ownReferencePairs_;
  FlatKeySet referenceKeys_;
  std::vector<std::uint32_t> moduleReferences_;
  // While a module is adjusted for "/O": the number of the procedure that
  // holds each code offset (OffsetInProc).
  std::vector<std::uint8_t> procNumberAt_;  // an object module's numbers are bytes

  // "/O": the references between procedures.
  ReferenceGraph graph_;

  OutputWriter writer_{out_};
};

}  // namespace tarvik
