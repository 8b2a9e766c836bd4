#include "profiler/pc/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace m2::pc {

void Memory::FreeDeleter::operator()(std::uint8_t* p) const { ::munmap(p, kAddressSpace); }

Memory::Memory() {
  // Zeroed pages from the system, taken as the program first touches them:
  // most of the megabyte is never used by a small program.
  void* block = ::mmap(nullptr, kAddressSpace, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  std::memset(static_cast<std::uint8_t*>(block) + kAdapterRomBase, 0xFF, kAdapterRomSize);
  bytes_.reset(static_cast<std::uint8_t*>(block));
}

// A transfer inside one segment is at most two runs of host memory: up to the
// end of the segment, then on from its start, where the offset wraps.
namespace {
std::size_t RunLength(std::uint16_t offset, std::size_t count) {
  return std::min<std::size_t>(count, 0x10000u - offset);
}
}  // namespace

void Memory::ReadBlock(std::uint16_t segment, std::uint16_t offset, void* to, std::size_t count) const {
  auto* out = static_cast<std::uint8_t*>(to);
  while (count > 0) {
    std::size_t run = RunLength(offset, count);
    std::memcpy(out, bytes_.get() + Linear(segment, offset), run);
    out += run;
    count -= run;
    offset = static_cast<std::uint16_t>(offset + run);
  }
}

void Memory::WriteBlock(std::uint16_t segment, std::uint16_t offset, const void* from, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(from);
  while (count > 0) {
    std::size_t run = RunLength(offset, count);
    std::memcpy(bytes_.get() + Linear(segment, offset), in, run);
    in += run;
    count -= run;
    offset = static_cast<std::uint16_t>(offset + run);
  }
}

std::string Memory::ReadString(std::uint16_t segment, std::uint16_t offset, std::size_t limit, char terminator) const {
  std::string text;
  while (limit > 0) {
    std::size_t run = RunLength(offset, limit);
    const std::uint8_t* from = bytes_.get() + Linear(segment, offset);
    const void* end = std::memchr(from, static_cast<unsigned char>(terminator), run);
    if (end != nullptr) {
      text.append(reinterpret_cast<const char*>(from), static_cast<const std::uint8_t*>(end) - from);
      break;
    }
    text.append(reinterpret_cast<const char*>(from), run);
    limit -= run;
    offset = static_cast<std::uint16_t>(offset + run);
  }
  return text;
}

FarPointer Memory::Vector(std::uint8_t number) const {
  return {Read16(std::uint32_t{number} * 4 + 2), Read16(std::uint32_t{number} * 4)};
}

void Memory::SetVector(std::uint8_t number, FarPointer handler) {
  Write16(std::uint32_t{number} * 4, handler.offset);
  Write16(std::uint32_t{number} * 4 + 2, handler.segment);
}

}  // namespace m2::pc
