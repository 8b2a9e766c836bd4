// The linker's one in-memory model of the program: modules, and hanging from
// each its procedures, data, line numbers and fixup lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

inline constexpr std::size_t kNameSize = 81;     // names in object modules
inline constexpr std::uint16_t kNoCurnum = 0xFFFF;
inline constexpr std::uint16_t kNotLoaded = 0xFFFF;  // special module numbers before loading

enum MemoryModel : std::uint8_t { kLargeModel = 0, kMediumModel = 9, kSmallModel = 11 };

struct LineEntry {
  std::uint16_t line;
  std::uint16_t offset;  // in the module's code segment
};

struct Proc {
  std::uint16_t number = 0;  // 0 is the module body (and every filler)
  std::string name;          // empty for the entries of a .BIN image and for fillers
  bool referenced = false;
  std::uint16_t offset = 0;
  std::uint16_t size = 0;
  std::vector<LineEntry> lines;
};

struct DataReloc {
  std::uint16_t offset;  // in the module's code segment
  std::uint16_t module;  // the import number as read, the global number after AdjustModule
};

struct Module {
  std::string name;
  bool loaded = false;
  bool isBinary = false;
  bool isMain = false;
  std::uint16_t number = 0;
  std::uint16_t curnum = kNoCurnum;
  std::uint32_t key = 0;
  std::uint16_t dataPara = 0;
  std::uint16_t dataSize = 0;
  std::uint16_t codePara = 0;
  std::uint16_t codeSize = 2;  // the first word is the data-segment word
  std::uint32_t swapPos = 0;

  std::vector<Proc> procs;  // in list order (ascending offset for object modules)
  // The code segment image (codeSize bytes) when the code is held in memory.
  std::vector<std::uint8_t> code;
  // The data segment image; the loader's chunk at offset 0, completed with
  // zeros by the layout.
  std::vector<std::uint8_t> data;
  bool hasDataChunk = false;
  std::uint16_t chunkSize = 0;  // size of the loader's chunk, which PeekData reads

  // Fix lists in list order: the newest entry first, as each is pushed on
  // the head of its list.
  std::vector<std::uint16_t> dataFixes, codeFixes, nearFixes, procFixes, nearProcFixes;
  std::vector<DataReloc> dataRelocs;

  // Index of the first procedure with a given number, for ProcP.
  std::vector<std::int32_t> firstProcByNumber;

  // Appends a procedure and keeps the index by number up to date.
  void AppendProc(Proc proc);
  // Rebuilds the index after procedures were removed.
  void IndexProcs();
  // The first procedure with that number, or nullptr.
  const Proc* FindProc(std::uint16_t procNumber) const;
  Proc* FindProc(std::uint16_t procNumber);
};

struct Reference {
  std::uint16_t targetModule, targetProc, fromModule, fromProc;
};

}  // namespace tarvik
