// The whole run's profile beside the report: every module, procedure and
// source line of the debug file with the ticks spent there, whatever the
// dialogue chose, and who called whom, taken from the guest's stack frames
// at each tick. Its tables are built once from the debug file; a tick costs
// a few binary searches and reads of guest memory, and allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "debuginfo/dbgreader.h"
#include "profiler/callgrind.h"
#include "profiler/pc/memory.h"

namespace m2::profiler {

// The debug file cannot serve the whole profile (the words of the message).
struct WholeProfileError {
  std::string message;
};

// How a procedure sets up its stack frame, as its first bytes show.
enum class FrameSetup : std::uint8_t {
  None,    // no frame: BP still belongs to a caller
  PushBp,  // PUSH BP; MOV BP,SP (three bytes)
  Enter,   // ENTER n,0 (four bytes)
};

// The registers of the interrupted program at a tick.
struct TickRegisters {
  std::uint16_t cs = 0, ip = 0;  // where the tick fell
  std::uint16_t ss = 0;
  std::uint16_t sp = 0;  // the program's SP before the tick pushed its frame
  std::uint16_t bp = 0;
};

class WholeProfile {
 public:
  // Frames a stack walk takes at most.
  static constexpr std::size_t kMaxFrames = 256;

  // Reads the whole debug file (after its model key is checked: large or
  // medium model). Throws WholeProfileError or dbg::DbgReadError.
  void Read(dbg::DbgReader& reader);
  // At the start signal, with the program loaded: the load base from the
  // announced entry segment, and each procedure's frame set-up from its code.
  void Start(std::uint16_t announcedEntrySegment, const pc::Memory& memory);
  // One timer tick.
  void Sample(const TickRegisters& registers, const pc::Memory& memory);

  std::uint64_t ticks() const { return ticks_; }
  std::uint16_t loadBase() const { return loadBase_; }
  // The profile for the writer: functions in the debug file's order, then
  // the names that stand for code outside the program.
  CallgrindProfile Collect() const;

 private:
  enum class Kind : std::uint8_t { Procedure, UnnamedCode, DosAndBios, Outside };

  struct Module {
    std::string name;
    std::uint16_t codePara = 0;
    std::uint32_t firstProc = 0;  // its procedures: centres firstProc ...
    std::uint32_t procCount = 0;
    std::uint32_t unnamed = 0;  // the centre of its code outside named procedures
    std::uint16_t segment = 0;  // codePara + loadBase
  };

  // A cost centre: a function of the profile.
  struct Centre {
    Kind kind = Kind::Procedure;
    std::uint32_t module = 0;
    std::string name;
    std::uint16_t offset = 0;  // the procedure's first instruction
    std::uint32_t firstLine = 0;
    std::uint32_t lineCount = 0;
    // Its costs: slot firstSlot holds ticks at no line, then one slot per
    // line entry.
    std::uint32_t firstSlot = 0;
    FrameSetup setup = FrameSetup::None;
  };

  struct LineEntry {
    std::uint16_t line = 0;
    std::uint16_t offset = 0;
  };

  struct Frame {
    std::uint32_t centre;
    std::uint32_t slot;  // the line: of the tick in the innermost frame, of the call in the others
  };

  struct Arc {
    std::uint64_t key = kEmptyArc;  // caller's slot << 32 | callee's centre
    std::uint64_t ticks = 0;
  };
  static constexpr std::uint64_t kEmptyArc = ~std::uint64_t{0};

  std::uint32_t AddCentre(Kind kind, std::uint32_t module, std::string name, std::uint16_t offset);
  void Index();
  // The centre a code position belongs to, as the report attributes it.
  std::uint32_t Locate(std::uint16_t cs, std::uint16_t ip) const;
  // The named procedure at a code position, if any.
  bool LocateProcedure(std::uint16_t cs, std::uint16_t ip, std::uint32_t& centre) const;
  // The cost slot of a position inside a centre.
  std::uint32_t SlotOf(std::uint32_t centre, std::uint16_t ip) const;
  // Whether a return address checks out for a call to `callee`.
  bool CheckReturn(const pc::Memory& memory, std::uint32_t callee, std::uint16_t calleeSegment, std::uint16_t ss,
                   std::uint16_t at, std::uint32_t& caller, std::uint16_t& returnCs, std::uint16_t& returnIp) const;
  void CountArc(std::uint32_t callerSlot, std::uint32_t callee);

  std::vector<Module> modules_;
  std::vector<Centre> centres_;
  std::vector<LineEntry> lines_;
  // The highest procedure offset up to each procedure of a module, and the
  // highest line offset up to each entry of a procedure: the first entry
  // above a position is found by binary search, and it is the entry the
  // report's scan in file order would find.
  std::vector<std::uint16_t> procMax_;
  std::vector<std::uint16_t> lineMax_;
  // Modules by their code segment, the first in file order for a segment.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> bySegment_;
  std::uint16_t entrySegment_ = 0;
  std::uint16_t loadBase_ = 0;
  std::uint32_t dosAndBios_ = 0;
  std::uint32_t outside_ = 0;
  std::uint32_t slotCount_ = 0;
  bool started_ = false;

  std::vector<std::uint64_t> selfTicks_;  // by slot
  std::vector<std::uint32_t> slotCentre_;
  std::vector<std::uint64_t> seen_;  // by centre: the last tick whose stack counted it
  std::vector<Arc> arcs_;            // open addressing, a power of two in size
  std::size_t arcCount_ = 0;
  std::array<Frame, kMaxFrames> frames_{};
  std::uint64_t ticks_ = 0;
};

}  // namespace m2::profiler
