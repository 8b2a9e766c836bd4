// "Memory left:" on the host: what the same link would leave of the linker's
// heap on a 640 KB DOS machine. Every record, code block and buffer is
// charged as the DOS heap would allocate it, in whole paragraphs.
#pragma once

#include <cstdint>

namespace tarvik {

class HeapModel {
 public:
  // 640 KB (0A000H paragraphs) less 1400H (80 KB) for DOS and for the
  // linker's own code, static buffers and stack.
  static constexpr std::uint32_t kArenaParagraphs = 0x8C00;

  // Record sizes as the DOS linker lays them out (far pointers, 81-character names).
  static constexpr std::uint32_t kModuleRecord = 140;
  static constexpr std::uint32_t kProcRecord = 100;
  static constexpr std::uint32_t kDataChunkRecord = 12;
  static constexpr std::uint32_t kFixRecord = 6;
  static constexpr std::uint32_t kDataRelocRecord = 8;
  static constexpr std::uint32_t kLineEntryRecord = 8;
  static constexpr std::uint32_t kReferenceRecord = 12;
  static constexpr std::uint32_t kBinaryImageBlock = 4096;
  static constexpr std::uint32_t kSwapBuffer = 0xFFFC;

  void Allocate(std::uint32_t bytes) { used_ += (static_cast<std::uint64_t>(bytes) + 15) / 16; }
  void Allocate(std::uint32_t bytes, std::uint64_t count) {
    used_ += count * ((static_cast<std::uint64_t>(bytes) + 15) / 16);
  }

  std::uint16_t FreeParagraphs() const {
    return used_ >= kArenaParagraphs ? 0 : static_cast<std::uint16_t>(kArenaParagraphs - used_);
  }

 private:
  std::uint64_t used_ = 0;
};

}  // namespace tarvik
