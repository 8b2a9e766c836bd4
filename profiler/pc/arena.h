// Conventional memory as DOS manages it: a chain of memory control blocks
// (one paragraph each: 'M' or 'Z', owner PSP, size in paragraphs) in guest
// memory, so that a program that walks the chain sees what DOS would show.
#pragma once

#include <cstdint>
#include <optional>

#include "profiler/pc/dos_errors.h"
#include "profiler/pc/memory.h"

namespace m2::pc {

struct ArenaResult {
  std::uint16_t error = 0;    // 0: done
  std::uint16_t segment = 0;  // the block (Allocate)
  std::uint16_t largest = 0;  // on kErrorNoMemory: the most that could be had
};

class MemoryArena {
 public:
  MemoryArena(Memory& memory, std::uint16_t firstMcb, std::uint16_t endSegment);

  // Function 48H: first fit; the block belongs to `owner`.
  ArenaResult Allocate(std::uint16_t paragraphs, std::uint16_t owner);
  // Function 49H.
  ArenaResult Free(std::uint16_t segment);
  // Function 4AH.
  ArenaResult Resize(std::uint16_t segment, std::uint16_t paragraphs);
  // Frees every block `owner` holds (program end).
  void FreeOwnedBy(std::uint16_t owner);
  // The size of the largest free block, after joining free neighbours.
  std::uint16_t Largest();
  // The size of a block in use, or nothing when `segment` is not one.
  std::optional<std::uint16_t> BlockSize(std::uint16_t segment) const;
  void SetOwner(std::uint16_t segment, std::uint16_t owner);
  void SetName(std::uint16_t segment, const char* name8);

  std::uint16_t FirstMcb() const { return firstMcb_; }

 private:
  struct Mcb {
    std::uint16_t at;  // segment of the control block itself
    std::uint8_t kind;
    std::uint16_t owner;
    std::uint16_t size;
    bool last() const { return kind == 'Z'; }
    std::uint16_t next() const { return static_cast<std::uint16_t>(at + 1 + size); }
  };
  std::optional<Mcb> ReadMcb(std::uint16_t at) const;
  void WriteMcb(const Mcb& mcb);
  // Cuts a block down to this size; the rest becomes a free block after it.
  void SplitOff(Mcb& mcb, std::uint16_t paragraphs);
  // Joins runs of free blocks; false when the chain is damaged.
  bool JoinFree();
  std::optional<Mcb> FindBlock(std::uint16_t segment) const;

  Memory& memory_;
  std::uint16_t firstMcb_;
  std::uint16_t endSegment_;
};

}  // namespace m2::pc
