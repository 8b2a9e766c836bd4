// The loading pass: the modules' list, each module's object file read into
// its tables (or its run-time support image), the import and key rules, and
// each module adjusted to global module numbers as it comes, with the
// references of "/O" gathered on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "linker/flat_hash.h"
#include "linker/object_reader.h"
#include "linker/program.h"
#include "linker/reference_graph.h"

namespace tarvik {

class Loader {
 public:
  // Reads through `reader` (whose file position a stop reports) into the
  // context's program and storage; "/O" references go to `graph`.
  Loader(LinkContext& c, ObjectReader& reader, ReferenceGraph& graph)
      : c_(c), reader_(reader), graph_(graph), codeRoom_(c.storage.CodeRoom()) {}

  // The main module and System, the first two of the list.
  void CreateInitialModules(const std::string& mainName);
  // Loads every module of the list, which grows as modules are imported:
  // breadth-first in order of first import.
  void LoadModules();

 private:
  [[noreturn]] void Fatal(std::string message, std::string context = {}) const {
    c_.Fatal(std::move(message), std::move(context));
  }

  // The modules' list and its indexes.
  Module& NewModule(std::string name);
  Module* FindModuleByName(const std::string& name);
  void RenameModule(Module& module, std::string newName);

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

  // Adjusting (fixups.cpp is where the fixups' other half lives; this one
  // runs as each module is loaded): import numbers become global module
  // numbers.
  void AdjustModule();
  std::uint16_t ActualMod(std::uint16_t localNumber) {
    if (localNumber == 0) return currentModule_->number;
    if (localNumber < moduleByCurnum_.size() && moduleByCurnum_[localNumber] != 0) return moduleByCurnum_[localNumber];
    return ActualModNotImported(localNumber);
  }
  std::uint16_t ActualModNotImported(std::uint16_t localNumber);

  LinkContext& c_;
  ObjectReader& reader_;
  ReferenceGraph& graph_;
  const std::uint32_t codeRoom_;  // the storage's CodeRoom
  Module* currentModule_ = nullptr;
  // The indexes by number of the module being loaded grow in these buffers,
  // which keep their capacity from one module to the next.
  struct LoadBuffers {
    std::vector<std::int32_t> firstProcByNumber;
    std::vector<std::uint16_t> offsetByNumber;
  } loadBuffers_;
  std::vector<CodePiece> codePieces_;  // of the module being loaded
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
};

}  // namespace tarvik
