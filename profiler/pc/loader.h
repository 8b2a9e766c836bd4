// Loading a program as DOS function 4B00H does: the MZ header, the memory
// blocks for the environment and the program, the program segment prefix,
// the load image relocated at its load segment, and the start registers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profiler/pc/arena.h"
#include "profiler/pc/dos_errors.h"
#include "profiler/pc/memory.h"

namespace m2::pc {

struct MzHeader {
  std::uint16_t lastPageBytes, pages, relocations, headerParagraphs, minAlloc, maxAlloc;
  std::uint16_t ss, sp, checksum, ip, cs, relocationOffset;
  // Where the load image lies in the file.
  std::uint32_t imageOffset = 0, imageSize = 0;
};

// The header of an MZ executable, or nothing when the bytes are no such file
// (a program without it is loaded as a .COM image). A header whose image or
// relocation table lies outside the file is cut to what the file holds.
std::optional<MzHeader> ParseMzHeader(const std::vector<std::uint8_t>& file);

struct LoadRequest {
  const std::vector<std::uint8_t>* file = nullptr;
  std::vector<std::uint8_t> environment;  // the strings, each ending in NUL, without the closing NUL
  std::string programName;                // as put after the environment (C:\PROG.EXE)
  std::vector<std::uint8_t> commandTail;  // count byte, characters, CR
  std::uint16_t parentPsp = 0;
  FarPointer terminateAddress;  // goes to PSP:0AH
  FarPointer breakAddress, criticalAddress;
  std::vector<std::uint8_t> fcb1, fcb2;  // 16 bytes each, or empty for blank ones
};

struct LoadedProgram {
  std::uint16_t error = 0;  // a DOS error code, or 0
  std::uint16_t psp = 0, environment = 0;
  std::uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
  std::uint16_t endSegment = 0;  // the first paragraph after the program's block
};

LoadedProgram LoadProgram(Memory& memory, MemoryArena& arena, const LoadRequest& request);

// Writes a program segment prefix (without command tail) for a block that
// ends at `endSegment`.
void BuildPsp(Memory& memory, std::uint16_t psp, std::uint16_t endSegment, std::uint16_t parent,
              std::uint16_t environment);

// Offsets inside a program segment prefix.
namespace psp {
inline constexpr std::uint16_t kMemoryTop = 0x02;
inline constexpr std::uint16_t kTerminate = 0x0A;
inline constexpr std::uint16_t kBreak = 0x0E;
inline constexpr std::uint16_t kCritical = 0x12;
inline constexpr std::uint16_t kParent = 0x16;
inline constexpr std::uint16_t kHandles = 0x18;
inline constexpr std::uint16_t kEnvironment = 0x2C;
inline constexpr std::uint16_t kSavedStack = 0x2E;
inline constexpr std::uint16_t kHandleCount = 0x32;
inline constexpr std::uint16_t kHandlePointer = 0x34;
inline constexpr std::uint16_t kFcb1 = 0x5C;
inline constexpr std::uint16_t kFcb2 = 0x6C;
inline constexpr std::uint16_t kCommandTail = 0x80;
inline constexpr std::uint16_t kHandleSlots = 20;
}  // namespace psp

}  // namespace m2::pc
