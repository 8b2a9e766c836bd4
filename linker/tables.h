// The linker's one in-memory model of the program: modules, and hanging from
// each its procedures, data, line numbers and fixup lists. The records are
// kept small and flat (procedure names in one pool per module, fix lists as
// arrays of offsets), so that the largest programs fit in little memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

inline constexpr std::size_t kNameSize = 81;  // names in object modules
inline constexpr std::uint16_t kNoCurnum = 0xFFFF;
inline constexpr std::uint16_t kNotLoaded = 0xFFFF;  // special module numbers before loading
inline constexpr std::uint32_t kNoName = 0xFFFFFFFF;
inline constexpr std::uint16_t kNoProc = 0xFFFF;  // in Module::offsetByNumber

enum MemoryModel : std::uint8_t { kLargeModel = 0, kMediumModel = 9, kSmallModel = 11 };

struct LineEntry {
  std::uint16_t line;
  std::uint16_t offset;  // in the module's code segment
};

struct Proc {
  std::uint16_t number = 0;  // 0 is the module body (and every filler)
  std::uint16_t offset = 0;
  std::uint16_t size = 0;
  bool referenced = false;
  // Without its NUL; 0 for a procedure without a name (.BIN entries and
  // fillers). The names are in the module's name pool one after the other,
  // in the order of the procedures that have one: the list walked in order
  // finds each, and eight bytes a procedure are all it keeps.
  std::uint8_t nameLength = 0;
};
static_assert(sizeof(Proc) == 8);
static_assert(kNameSize <= 0xFF, "a name's length takes a byte");

// A line-number entry and the procedure (by position in the list) it belongs to.
struct LineRecord {
  std::uint32_t proc;
  LineEntry entry;
};

struct DataReloc {
  std::uint16_t offset;  // in the module's code segment
  std::uint16_t module;  // the import number as read, the global number after AdjustModule
};

// The groups in which a module's tables are stored, as the phases need them:
// the procedures with their names and line numbers, and the fix lists.
enum TableGroup : unsigned { kProcTables = 1, kFixTables = 2, kAllTables = 3 };
inline constexpr std::size_t kTableGroups = 2;
inline constexpr std::size_t GroupIndex(TableGroup group) { return group == kProcTables ? 0 : 1; }

struct Module {
  std::string name;
  bool loaded = false;
  bool isBinary = false;
  bool isMain = false;
  bool hasDataChunk = false;
  std::uint16_t number = 0;
  std::uint16_t curnum = kNoCurnum;
  std::uint32_t key = 0;
  std::uint16_t dataPara = 0;
  std::uint16_t dataSize = 0;
  std::uint16_t chunkSize = 0;  // size of the loader's chunk, which PeekData reads
  std::uint16_t codePara = 0;
  std::uint16_t codeSize = 2;  // the first word is the data-segment word
  std::uint32_t swapPos = 0;

  // The offset of the first procedure of each number, kNoProc where there is
  // none: all the fixups of other modules need of this one. It stays in
  // memory while the tables below are in the swap file's table store, at two
  // bytes a number. Only an entry of a binary image can begin at 0FFFFH
  // (object code ends by 0FFF0H); the numbers of those are listed apart.
  std::vector<std::uint16_t> offsetByNumber;
  std::vector<std::uint16_t> numbersAtFFFF;
  bool HasProcNumber(std::uint16_t procNumber) const {
    return procNumber < offsetByNumber.size() && (offsetByNumber[procNumber] != kNoProc || AtFFFF(procNumber));
  }
  bool AtFFFF(std::uint16_t procNumber) const {
    for (std::uint16_t n : numbersAtFFFF)
      if (n == procNumber) return true;
    return false;
  }
  // Records the first procedure of its number.
  void SetOffset(const Proc& proc) {
    offsetByNumber[proc.number] = proc.offset;
    if (proc.offset == kNoProc) [[unlikely]]
      numbersAtFFFF.push_back(proc.number);
  }
  // With the swap file in use, between the phases that use them, the tables
  // below are in the table stores, in two groups that the phases need apart
  // (TableGroup): each group's `size` bytes at `position` in its store, with
  // room there for `room`.
  struct StoredTables {
    bool away = false;
    bool stale = false;  // changed in memory since it was stored
    std::uint32_t size = 0, room = 0;
    std::uint64_t position = 0;
  };
  StoredTables stored[kTableGroups];
  // Procedures appended while the procedures were in the table store: they
  // join them when they come back.
  std::vector<Proc> procsToAppend;

  std::vector<Proc> procs;        // in list order (ascending offset for object modules)
  std::string procNames;          // the procedures' names, each ended by a NUL
  std::vector<LineRecord> lines;  // in file order
  // The code segment image (codeSize bytes) when the code is held in memory.
  std::vector<std::uint8_t> code;
  // The data segment image: the loader's chunk at offset 0, completed with
  // zeros by the layout.
  std::vector<std::uint8_t> data;

  // Fix lists in list order: the newest entry first, as each is pushed on
  // the head of its list.
  std::vector<std::uint16_t> dataFixes, codeFixes, nearFixes, procFixes, nearProcFixes;
  std::vector<DataReloc> dataRelocs;

  // Index of the first procedure with a given number, for ProcP, while the
  // module is loaded; nothing looks a procedure up by number later, and the
  // index is given up (AppendProcAfterLoading).
  std::vector<std::int32_t> firstProcByNumber;

  // Appends a procedure and keeps the indexes by number up to date.
  [[gnu::always_inline]] void AppendProc(const Proc& proc) {
    if (proc.number == firstProcByNumber.size()) [[likely]] {
      // The usual case: each procedure has the next number.
      firstProcByNumber.push_back(static_cast<std::int32_t>(procs.size()));
      offsetByNumber.push_back(proc.offset);
      if (proc.offset == kNoProc) [[unlikely]]
        numbersAtFFFF.push_back(proc.number);
      procs.push_back(proc);
    } else {
      AppendProcOutOfTurn(proc);
    }
  }
  void AppendProcOutOfTurn(const Proc& proc);
  // The same once the module is loaded, when only the offsets' index is
  // kept: it takes the procedure as AppendProc would.
  void AppendProcAfterLoading(const Proc& proc) {
    IndexOffset(proc);
    procs.push_back(proc);
  }
  // The same while the procedures are in the table store: the procedure
  // waits in procsToAppend, the offsets' index takes it at once.
  void AppendProcLater(const Proc& proc) {
    IndexOffset(proc);
    procsToAppend.push_back(proc);
  }
  void IndexOffset(const Proc& proc) {
    if (proc.number >= offsetByNumber.size()) offsetByNumber.resize(static_cast<std::size_t>(proc.number) + 1, kNoProc);
    if (!HasProcNumber(proc.number)) SetOffset(proc);
  }
  // Makes room in the indexes up to a number.
  void IndexNewNumber(std::uint16_t procNumber);
  // Rebuilds the offsets' index after procedures were removed.
  void IndexProcs();
  // The first procedure with that number, or nullptr.
  const Proc* FindProc(std::uint16_t procNumber) const {
    if (procNumber >= firstProcByNumber.size() || firstProcByNumber[procNumber] < 0) return nullptr;
    return &procs[static_cast<std::size_t>(firstProcByNumber[procNumber])];
  }
  Proc* FindProc(std::uint16_t procNumber) {
    return const_cast<Proc*>(static_cast<const Module*>(this)->FindProc(procNumber));
  }
};

// The run-time support modules by number (kNotLoaded for one not linked):
// references to them are never pruned.
struct RunTimeSupport {
  std::uint16_t procs = kNotLoaded, reals = kNotLoaded, longs = kNotLoaded;
  bool Has(std::uint16_t moduleNumber) const {
    return moduleNumber == procs || moduleNumber == reals || moduleNumber == longs;
  }
};

struct Reference {
  std::uint16_t targetModule, targetProc, fromModule, fromProc;
};

// The references one module made, as "/O" keeps them: a word each, with the
// module they come from said once. A reference to a module numbered up to
// 255 and a procedure number up to 255, from a procedure number up to 255,
// is packed into its word; any other is kept whole beside the blocks, and
// its word says where (kUnusualReference and up).
struct ReferenceBlock {
  std::uint16_t fromModule = 0;
  std::uint32_t count = 0;           // words
  std::uint64_t position = 0;        // of the words in the reference store, with the swap file in use
  std::vector<std::uint32_t> words;  // otherwise
};
inline constexpr std::uint32_t kUnusualReference = 0x01000000;

}  // namespace tarvik
