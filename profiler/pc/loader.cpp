/*
 * Loads a program into guest memory the way DOS EXEC does. ParseMzHeader chooses the format: with
 * a header, the image size, the allocation bounds and the relocations come from it; without one,
 * the whole file is a .COM image at PSP:0100H. LoadProgram fills the environment block first, then
 * takes the largest free block (cut to the program's maximum), has the new PSP own and name the
 * blocks, builds the PSP, copies the image and sets the start registers. Each failure after the
 * environment allocation frees that block before returning the error.
 */
#include "profiler/pc/loader.h"

#include <algorithm>
#include <cstring>

namespace m2::pc {
namespace {

// Little-endian; a word that would reach past the end of the file reads as 0, so a short file
// gives zero fields instead of reading out of range.
std::uint16_t Word(const std::vector<std::uint8_t>& file, std::size_t at) {
  if (at + 1 >= file.size()) return 0;
  return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
}

// Rounds up: 16 bytes give 1 paragraph, 17 give 2.
std::uint16_t Paragraphs(std::uint32_t bytes) { return static_cast<std::uint16_t>((bytes + 15) / 16); }

void WriteFar(Memory& memory, std::uint16_t segment, std::uint16_t offset, FarPointer p) {
  memory.Write16(segment, offset, p.offset);
  memory.Write16(segment, static_cast<std::uint16_t>(offset + 2), p.segment);
}

void WriteFcb(Memory& memory, std::uint16_t segment, std::uint16_t offset, const std::vector<std::uint8_t>& fcb) {
  // A blank FCB is drive 0, an eleven-space name and zeroed fields; a given FCB supplies only its
  // first 12 bytes.
  std::uint8_t blank[16] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0};
  if (fcb.size() >= 12) std::memcpy(blank, fcb.data(), 12);
  memory.WriteBlock(segment, offset, blank, sizeof blank);
}

}  // namespace

std::optional<MzHeader> ParseMzHeader(const std::vector<std::uint8_t>& file) {
  if (file.size() < 0x1C) return std::nullopt;
  if (!((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'))) return std::nullopt;
  MzHeader h{Word(file, 2),  Word(file, 4),  Word(file, 6),  Word(file, 8),  Word(file, 10), Word(file, 12),
             Word(file, 14), Word(file, 16), Word(file, 18), Word(file, 20), Word(file, 22), Word(file, 24)};
  std::uint32_t total = std::uint32_t{h.pages} * 512;
  // A last-page count of 0 means the last page is full. Example: 3 pages with 100 in the last
  // gives 1536 - 412 = 1124 bytes.
  if (h.lastPageBytes != 0 && h.pages != 0) total -= 512 - (h.lastPageBytes & 511);
  total = std::min<std::uint32_t>(total, static_cast<std::uint32_t>(file.size()));
  // Clamped to the total so that imageSize cannot wrap when the header claims more paragraphs than
  // the file holds.
  h.imageOffset = std::min<std::uint32_t>(std::uint32_t{h.headerParagraphs} * 16, total);
  h.imageSize = total - h.imageOffset;
  return h;
}

void BuildPsp(Memory& memory, std::uint16_t pspSegment, std::uint16_t endSegment, std::uint16_t parent,
              std::uint16_t environment) {
  // Clears all 256 bytes first, so every field not written below reads as zero.
  std::uint8_t zero[0x100] = {};
  memory.WriteBlock(pspSegment, 0, zero, sizeof zero);
  memory.Write8(pspSegment, 0, 0xCD);  // INT 20H
  memory.Write8(pspSegment, 1, 0x20);
  memory.Write16(pspSegment, psp::kMemoryTop, endSegment);
  memory.Write16(pspSegment, psp::kParent, parent);
  // 0xFF marks each of the 20 handle slots as closed.
  for (std::uint16_t i = 0; i < psp::kHandleSlots; ++i) memory.Write8(pspSegment, psp::kHandles + i, 0xFF);
  memory.Write16(pspSegment, psp::kEnvironment, environment);
  memory.Write16(pspSegment, psp::kHandleCount, psp::kHandleSlots);
  WriteFar(memory, pspSegment, psp::kHandlePointer, {pspSegment, psp::kHandles});
  memory.Write8(pspSegment, 0x50, 0xCD);  // INT 21H, RETF
  memory.Write8(pspSegment, 0x51, 0x21);
  memory.Write8(pspSegment, 0x52, 0xCB);
  WriteFcb(memory, pspSegment, psp::kFcb1, {});
  WriteFcb(memory, pspSegment, psp::kFcb2, {});
  // Leaves the count byte at 0 and follows it with CR: an empty command tail.
  memory.Write8(pspSegment, psp::kCommandTail + 1, 0x0D);
}

LoadedProgram LoadProgram(Memory& memory, MemoryArena& arena, const LoadRequest& request) {
  LoadedProgram result;
  const std::vector<std::uint8_t>& file = *request.file;
  std::optional<MzHeader> header = ParseMzHeader(file);

  // The environment block: the strings, a NUL, the word 1 and the program's name.
  std::vector<std::uint8_t> env = request.environment;
  env.push_back(0);
  if (env.size() == 1) env.push_back(0);  // an empty environment still ends in two NULs
  env.push_back(1);
  env.push_back(0);
  env.insert(env.end(), request.programName.begin(), request.programName.end());
  env.push_back(0);
  // At most 32K, as DOS allows for an environment.
  if (env.size() > 0x8000) return {kErrorBadEnvironment};
  ArenaResult envBlock = arena.Allocate(Paragraphs(static_cast<std::uint32_t>(env.size())), 8);
  if (envBlock.error != 0) return {kErrorNoMemory};
  memory.WriteBlock(envBlock.segment, 0, env.data(), env.size());

  std::uint32_t imageParagraphs;
  std::uint32_t minimum, maximum;
  if (header) {
    imageParagraphs = Paragraphs(header->imageSize);
    // The image, 10H paragraphs for the PSP, and the header's extra. Example: a 1000-byte image is
    // 63 paragraphs; with minAlloc 20H the minimum is 63 + 16 + 32 = 111.
    minimum = imageParagraphs + 0x10 + header->minAlloc;
    maximum = std::min<std::uint32_t>(imageParagraphs + 0x10 + std::uint32_t{header->maxAlloc}, 0xFFFF);
    if (maximum < minimum) maximum = minimum;
  } else {
    // A .COM image must fit in one segment after the 256-byte PSP.
    if (file.size() > 0xFF00) {
      arena.Free(envBlock.segment);
      return {kErrorFormat};
    }
    imageParagraphs = Paragraphs(static_cast<std::uint32_t>(file.size()));
    minimum = imageParagraphs + 0x10 + 0x10;  // the image and a little stack
    maximum = 0xFFFF;                         // a .COM program gets the largest block
  }
  std::uint16_t largest = arena.Largest();
  if (minimum > 0xFFFF || largest < minimum) {
    arena.Free(envBlock.segment);
    return {kErrorNoMemory};
  }
  // The program gets the largest free block, cut down to its maximum, never less than its minimum.
  std::uint16_t size = static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, maximum));
  ArenaResult block = arena.Allocate(size, 8);
  if (block.error != 0) {
    arena.Free(envBlock.segment);
    return {kErrorNoMemory};
  }
  std::uint16_t pspSegment = block.segment;
  std::uint16_t end = static_cast<std::uint16_t>(pspSegment + size);
  arena.SetOwner(envBlock.segment, pspSegment);
  arena.SetOwner(pspSegment, pspSegment);
  {
    // The block's name: the program's base name, as DOS 4 and later keep it.
    std::string base = request.programName;
    // Drops the drive and directory, then the extension; a name of fewer than 8 characters is
    // padded with NULs, one of 8 has no NUL.
    std::size_t slash = base.find_last_of("\\/:");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    base = base.substr(0, base.find('.'));
    char name[8] = {};
    std::memcpy(name, base.data(), std::min<std::size_t>(base.size(), 8));
    arena.SetName(pspSegment, name);
  }

  BuildPsp(memory, pspSegment, end, request.parentPsp, envBlock.segment);
  WriteFar(memory, pspSegment, psp::kTerminate, request.terminateAddress);
  WriteFar(memory, pspSegment, psp::kBreak, request.breakAddress);
  WriteFar(memory, pspSegment, psp::kCritical, request.criticalAddress);
  WriteFcb(memory, pspSegment, psp::kFcb1, request.fcb1);
  WriteFcb(memory, pspSegment, psp::kFcb2, request.fcb2);
  std::vector<std::uint8_t> tail = request.commandTail;
  if (tail.empty()) tail = {0, 0x0D};
  // Cut to 128 bytes so that it stays inside the PSP, from 80H to FFH.
  tail.resize(std::min<std::size_t>(tail.size(), 128));
  memory.WriteBlock(pspSegment, psp::kCommandTail, tail.data(), tail.size());

  result.psp = pspSegment;
  result.environment = envBlock.segment;
  result.endSegment = end;
  if (header) {
    std::uint16_t loadSegment = static_cast<std::uint16_t>(pspSegment + 0x10);
    // Example: with the block ending at 3000H and a 40H-paragraph image, the image loads at 2FC0H.
    if (header->minAlloc == 0 && header->maxAlloc == 0)  // loaded at the top of the block
      loadSegment = static_cast<std::uint16_t>(end - imageParagraphs);
    for (std::uint32_t i = 0; i < header->imageSize; ++i)
      memory.Write8(Linear(loadSegment, 0) + i, file[header->imageOffset + i]);
    // Each entry is an offset word and then a segment word, relative to the image; the word it
    // points at gets loadSegment added. An entry reaching past the file ends the loop.
    for (std::uint32_t r = 0; r < header->relocations; ++r) {
      std::size_t at = std::size_t{header->relocationOffset} + r * 4;
      if (at + 4 > file.size()) break;
      std::uint16_t offset = Word(file, at);
      std::uint16_t segment = static_cast<std::uint16_t>(Word(file, at + 2) + loadSegment);
      memory.Write16(segment, offset, static_cast<std::uint16_t>(memory.Read16(segment, offset) + loadSegment));
    }
    result.cs = static_cast<std::uint16_t>(header->cs + loadSegment);
    result.ip = header->ip;
    result.ss = static_cast<std::uint16_t>(header->ss + loadSegment);
    result.sp = header->sp;
  } else {
    for (std::size_t i = 0; i < file.size(); ++i)
      memory.Write8(Linear(pspSegment, 0x100) + static_cast<std::uint32_t>(i), file[i]);
    result.cs = result.ss = pspSegment;
    result.ip = 0x100;
    // The stack starts at the block's top, at most at the segment's end: a block of 1000H
    // paragraphs or more gives SP FFFEH, a block of 20H gives 1FEH.
    std::uint32_t top = std::min<std::uint32_t>(std::uint32_t{size} * 16, 0x10000) - 2;
    result.sp = static_cast<std::uint16_t>(top);
    memory.Write16(pspSegment, result.sp, 0);  // a RET from the program reaches INT 20H
  }
  return result;
}

}  // namespace m2::pc
