/*
 * Keeps a DOS-style chain of memory control blocks in the emulated memory. Each block has a header
 * paragraph just before it, holding a kind byte ('M', or 'Z' for the last), an owner word (0 for
 * free) and a size in paragraphs. Every walk starts at firstMcb_ and goes through ReadMcb, which
 * rejects malformed headers. Free neighbours are merged only by JoinFree, which most operations
 * call first.
 */
#include "profiler/pc/arena.h"

#include <algorithm>

namespace m2::pc {

MemoryArena::MemoryArena(Memory& memory, std::uint16_t firstMcb, std::uint16_t endSegment)
    : memory_(memory), firstMcb_(firstMcb), endSegment_(endSegment) {
  // The whole range starts as one free last block: firstMcb 0x0100 and endSegment 0xA000 give a
  // size of 0x9EFF, since the header takes one paragraph.
  WriteMcb({firstMcb, 'Z', 0, static_cast<std::uint16_t>(endSegment - firstMcb - 1)});
}

std::optional<MemoryArena::Mcb> MemoryArena::ReadMcb(std::uint16_t at) const {
  if (at < firstMcb_ || at >= endSegment_) return std::nullopt;
  Mcb mcb{at, memory_.Read8(at, 0), memory_.Read16(at, 1), memory_.Read16(at, 3)};
  if (mcb.kind != 'M' && mcb.kind != 'Z') return std::nullopt;
  // Computed in 32 bits so a large size cannot wrap past the check.
  if (std::uint32_t{at} + 1 + mcb.size > endSegment_) return std::nullopt;
  return mcb;
}

void MemoryArena::WriteMcb(const Mcb& mcb) {
  memory_.Write8(mcb.at, 0, mcb.kind);
  memory_.Write16(mcb.at, 1, mcb.owner);
  memory_.Write16(mcb.at, 3, mcb.size);
}

bool MemoryArena::JoinFree() {
  std::optional<Mcb> mcb = ReadMcb(firstMcb_);
  while (mcb) {
    if (mcb->last()) return true;
    std::optional<Mcb> next = ReadMcb(mcb->next());
    if (!next) return false;
    if (mcb->owner == 0 && next->owner == 0) {
      // The next header's paragraph joins the block, and its kind is taken so a merge with the
      // last block stays last. The loop does not advance, so a run of free blocks folds into one.
      mcb->size = static_cast<std::uint16_t>(mcb->size + 1 + next->size);
      mcb->kind = next->kind;
      WriteMcb(*mcb);
      continue;
    }
    mcb = next;
  }
  return false;
}

std::optional<MemoryArena::Mcb> MemoryArena::FindBlock(std::uint16_t segment) const {
  std::optional<Mcb> mcb = ReadMcb(static_cast<std::uint16_t>(segment - 1));
  if (!mcb) return std::nullopt;
  return mcb;
}

void MemoryArena::SplitOff(Mcb& mcb, std::uint16_t paragraphs) {
  if (mcb.size <= paragraphs) return;
  // Only a block strictly larger is cut: size 100 cut to 40 leaves a free rest at at+41 of 59
  // paragraphs. The rest inherits the kind, so a 'Z' moves to it.
  Mcb rest{static_cast<std::uint16_t>(mcb.at + 1 + paragraphs), mcb.kind, 0,
           static_cast<std::uint16_t>(mcb.size - paragraphs - 1)};
  WriteMcb(rest);
  mcb.kind = 'M';
  mcb.size = paragraphs;
}

ArenaResult MemoryArena::Allocate(std::uint16_t paragraphs, std::uint16_t owner) {
  if (!JoinFree()) return {kErrorArenaTrashed, 0, 0};
  std::uint16_t largest = 0;
  // First fit in chain order; a failure reports the largest free size it skipped.
  for (std::optional<Mcb> mcb = ReadMcb(firstMcb_); mcb; mcb = mcb->last() ? std::nullopt : ReadMcb(mcb->next())) {
    if (mcb->owner != 0) continue;
    if (mcb->size >= paragraphs) {
      SplitOff(*mcb, paragraphs);
      mcb->owner = owner;
      WriteMcb(*mcb);
      return {0, static_cast<std::uint16_t>(mcb->at + 1), 0};
    }
    largest = std::max(largest, mcb->size);
  }
  return {kErrorNoMemory, 0, largest};
}

ArenaResult MemoryArena::Free(std::uint16_t segment) {
  std::optional<Mcb> mcb = FindBlock(segment);
  if (!mcb) return {kErrorBadBlock, 0, 0};
  // Free neighbours stay separate until the next call that joins.
  mcb->owner = 0;
  WriteMcb(*mcb);
  return {};
}

ArenaResult MemoryArena::Resize(std::uint16_t segment, std::uint16_t paragraphs) {
  std::optional<Mcb> mcb = FindBlock(segment);
  if (!mcb) return {kErrorBadBlock, 0, 0};
  if (!JoinFree()) return {kErrorArenaTrashed, 0, 0};
  mcb = FindBlock(segment);
  if (!mcb) return {kErrorArenaTrashed, 0, 0};
  std::uint32_t available = mcb->size;
  std::optional<Mcb> next = mcb->last() ? std::nullopt : ReadMcb(mcb->next());
  // Growth can use only the free block right after it, header included: size 0x100 followed by a
  // free 0x50 gives 0x151.
  if (next && next->owner == 0) available += 1u + next->size;
  if (paragraphs > available) return {kErrorNoMemory, 0, static_cast<std::uint16_t>(available)};
  // Absorbing the free neighbour first leaves one free rest after the split, not two adjacent free
  // blocks.
  if (next && next->owner == 0) {
    mcb->size = static_cast<std::uint16_t>(available);
    mcb->kind = next->kind;
  }
  SplitOff(*mcb, paragraphs);
  WriteMcb(*mcb);
  return {};
}

void MemoryArena::FreeOwnedBy(std::uint16_t owner) {
  for (std::optional<Mcb> mcb = ReadMcb(firstMcb_); mcb; mcb = mcb->last() ? std::nullopt : ReadMcb(mcb->next())) {
    if (mcb->owner == owner) {
      mcb->owner = 0;
      WriteMcb(*mcb);
    }
  }
  JoinFree();
}

std::uint16_t MemoryArena::Largest() {
  JoinFree();
  std::uint16_t largest = 0;
  for (std::optional<Mcb> mcb = ReadMcb(firstMcb_); mcb; mcb = mcb->last() ? std::nullopt : ReadMcb(mcb->next()))
    if (mcb->owner == 0) largest = std::max(largest, mcb->size);
  return largest;
}

std::optional<std::uint16_t> MemoryArena::BlockSize(std::uint16_t segment) const {
  std::optional<Mcb> mcb = FindBlock(segment);
  if (!mcb) return std::nullopt;
  return mcb->size;
}

void MemoryArena::SetOwner(std::uint16_t segment, std::uint16_t owner) {
  if (std::optional<Mcb> mcb = FindBlock(segment)) {
    mcb->owner = owner;
    WriteMcb(*mcb);
  }
}

void MemoryArena::SetName(std::uint16_t segment, const char* name8) {
  // Writes into the block's header from offset 8, at most eight bytes, stopping after a zero byte.
  for (int i = 0; i < 8; ++i) {
    std::uint8_t c = static_cast<std::uint8_t>(name8[i]);
    memory_.Write8(static_cast<std::uint16_t>(segment - 1), static_cast<std::uint16_t>(8 + i), c);
    if (c == 0) break;
  }
}

}  // namespace m2::pc
