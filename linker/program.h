// The plain state that the passes of a link work on: the options, the
// program being linked (its modules and the indexes over them, and what the
// layout and the fixups find), and the context a pass after loading takes,
// with the lookups and stops they share. The passes after loading are
// declared here.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/console.h"
#include "linker/errors.h"
#include "linker/heap_model.h"
#include "linker/module_storage.h"
#include "linker/object_reader.h"
#include "linker/tables.h"

namespace tarvik {

class OutputWriter;
class ReferenceGraph;

struct LinkOptions {
  std::uint16_t stackSize = 8192;   // bytes
  std::uint16_t heapSize = 0xFFFF;  // paragraphs; 0FFFFH asks for all memory
  bool optimize = false;
  bool lineInfo = false;
  bool ignoreKeys = false;
  bool useSwap = false;
  std::string swapPath;
};

struct Program {
  std::deque<Module> modules;                                   // moduleList
  std::vector<Module*> byNumber;                                // number n is byNumber[n - 1]
  std::unordered_map<std::string, std::uint16_t> moduleByName;  // first module of each name
  std::uint16_t moduleCount = 0;
  std::optional<std::uint8_t> memoryModel;
  RunTimeSupport runTime;
  // The layout's and the fixups' results, which the header needs.
  std::uint16_t corePara = 0;
  std::uint32_t relocationCount = 0;
};

// What a pass works on. A stop is reported at the file position where the
// object reader stands.
struct LinkContext {
  const LinkOptions& options;
  Program& program;
  ModuleStorage& storage;
  HeapModel& heap;
  m2::TextOutput& out;
  const ObjectReader& reader;

  // Out of line, so that the checks that call it stay small enough to inline.
  [[noreturn]] void Fatal(std::string message, std::string context = {}) const;
  [[noreturn]] void ModuleNotFound(std::uint16_t number) const;
  [[noreturn]] void ProcNotFound(const Module& module, std::uint16_t number) const;
  Module& ModP(std::uint16_t number) const {
    if (number == 0 || number > program.byNumber.size()) ModuleNotFound(number);
    return *program.byNumber[number - 1u];
  }
  Proc& ProcP(Module& module, std::uint16_t number) const {
    Proc* proc = module.FindProc(number);
    if (proc == nullptr) ProcNotFound(module, number);
    return *proc;
  }
  // ProcP's offset, from the index that stays in memory.
  std::uint16_t ProcOffset(Module& module, std::uint16_t number) const {
    if (!module.HasProcNumber(number)) ProcNotFound(module, number);
    return module.offsetByNumber[number];
  }
};

// The words of a module's code and data that the fixups read and write: a
// code word must lie inside the module's procedures, a data word inside the
// loader's chunk (PeekCode and PokeCode, PeekData and PokeData).
class Words {
 public:
  static Words Code(const LinkContext& c, Module& m) {
    return Words(c, c.storage.CodeBytes(m), m.offsetByNumber.empty() ? 0 : m.codeSize, "bad PeekCode offset",
                 "bad PokeCode offset");
  }
  static Words Data(const LinkContext& c, Module& m) {
    return Words(c, m.data.data(), m.hasDataChunk ? m.chunkSize : 0, "bad PeekData offset", "bad PokeData offset");
  }
  std::uint16_t Peek(std::uint16_t offset) const {
    if (offset + 1u >= limit_) [[unlikely]]
      Fail(context_, peekMessage_);
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1u] << 8));
  }
  void Poke(std::uint16_t offset, std::uint16_t value) const {
    if (offset + 1u >= limit_) [[unlikely]]
      Fail(context_, pokeMessage_);
    bytes_[offset] = static_cast<std::uint8_t>(value);
    bytes_[offset + 1u] = static_cast<std::uint8_t>(value >> 8);
  }

 private:
  Words(const LinkContext& c, std::uint8_t* bytes, std::uint32_t limit, const char* peekMessage,
        const char* pokeMessage)
      : context_(c), bytes_(bytes), limit_(limit), peekMessage_(peekMessage), pokeMessage_(pokeMessage) {}
  // Out of line and cold, so that Peek and Poke inline wherever they are
  // used; static, so that the words' fields need no reloading after a poke.
  [[noreturn, gnu::cold, gnu::noinline]] static void Fail(const LinkContext& c, const char* message);
  const LinkContext& context_;
  std::uint8_t* const bytes_;
  const std::uint32_t limit_;
  const char* const peekMessage_;
  const char* const pokeMessage_;
};

// The word DOS relocates for a far pointer is its segment, two bytes in.
inline constexpr std::uint16_t kFarPointerSegment = 2;

// The passes after loading (the loader is the Linker's own).
// "/O": prunes the references and removes the procedures none names.
void PurgeUnreferenced(LinkContext& c, ReferenceGraph& graph);
// Places every segment, padding each to whole paragraphs.
void LayoutSegments(LinkContext& c);
// Gives every placeholder its final value and counts the relocations.
void ApplyFixups(LinkContext& c);
// Writes the executable and the debug information file, with the segment
// listing on the console.
void WriteExecutable(LinkContext& c, OutputWriter& writer);

}  // namespace tarvik
