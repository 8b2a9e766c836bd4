// tarvik, the linker: object modules (.M2O) in, a DOS executable (.EXE) and
// its debug information file (.DBG) out. One Linker object holds the whole
// state of a run: the options and the program (program.h), where the code
// and tables live (ModuleStorage), the object reader, the "/O" reference
// graph and the output writer. Link() runs the passes in a fixed order over
// that state, each taking a LinkContext.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/arguments.h"
#include "common/console.h"
#include "linker/errors.h"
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
  void Link();
  LinkContext Context() { return LinkContext{options_, program_, *storage_, heap_, out_, reader_}; }
  [[noreturn]] void Fatal(std::string message, std::string context = {}) const;

  void WriteOutputs(LinkContext& c);

  m2::TextOutput& out_;
  LinkOptions options_;
  std::string mainArgument_;
  Program program_;
  HeapModel heap_;
  // Where the code and the tables live: in memory, or with "/SWAP" in the
  // swap file; chosen once, from the options.
  std::unique_ptr<ModuleStorage> storage_;

  ObjectReader reader_;  // the loader's; a stop reports its file position
  // "/O": the references between procedures.
  ReferenceGraph graph_;

  OutputWriter writer_{out_};
};

}  // namespace tarvik
