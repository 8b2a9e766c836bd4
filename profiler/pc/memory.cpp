#include "profiler/pc/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace m2::pc {

void Memory::FreeDeleter::operator()(std::uint8_t* p) const { std::free(p); }

Memory::Memory() {
  void* block = std::aligned_alloc(4096, kAddressSpace);
  if (block == nullptr) throw std::bad_alloc();
  std::memset(block, 0, kAddressSpace);
  bytes_.reset(static_cast<std::uint8_t*>(block));
}

void Memory::ReadBlock(std::uint16_t segment, std::uint16_t offset, void* to, std::size_t count) const {
  auto* out = static_cast<std::uint8_t*>(to);
  for (std::size_t i = 0; i < count; ++i) out[i] = Read8(segment, static_cast<std::uint16_t>(offset + i));
}

void Memory::WriteBlock(std::uint16_t segment, std::uint16_t offset, const void* from, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(from);
  for (std::size_t i = 0; i < count; ++i) Write8(segment, static_cast<std::uint16_t>(offset + i), in[i]);
}

std::string Memory::ReadString(std::uint16_t segment, std::uint16_t offset, std::size_t limit,
                               char terminator) const {
  std::string text;
  for (std::size_t i = 0; i < limit; ++i) {
    char c = static_cast<char>(Read8(segment, static_cast<std::uint16_t>(offset + i)));
    if (c == terminator) break;
    text.push_back(c);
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
