// The PC's address space as the host sees it: 1 MB of real-mode memory plus
// the 64 KB above it that FFFF:xxxx reaches, with the interrupt vector table
// at 0 and the BIOS data area at 0040H.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace m2::pc {

inline constexpr std::uint32_t kConventionalTop = 0xA0000;  // 640 KB
inline constexpr std::uint32_t kVideoBase = 0xA0000;        // video memory: graphics, monochrome and colour text
inline constexpr std::uint32_t kVideoSize = 0x20000;
// Where adapters keep their ROMs (the video BIOS at C0000H): this PC has none
// there, and reads give FFH as from an empty bus.
inline constexpr std::uint32_t kAdapterRomBase = 0xC0000;
inline constexpr std::uint32_t kAdapterRomSize = 0x30000;
inline constexpr std::uint32_t kBiosBase = 0xF0000;  // the built-in services' code
inline constexpr std::uint32_t kBiosSize = 0x10000;
inline constexpr std::uint32_t kAddressSpace = 0x110000;
inline constexpr std::uint16_t kBiosSegment = 0xF000;
inline constexpr std::uint16_t kBiosDataSegment = 0x0040;

inline constexpr std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
  return (std::uint32_t{segment} << 4) + offset;
}

struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  bool operator==(const FarPointer&) const = default;
};

class Memory {
 public:
  Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // The host buffer behind the whole address space (page aligned).
  std::uint8_t* data() { return bytes_.get(); }

  std::uint8_t Read8(std::uint32_t linear) const { return bytes_[Wrap(linear)]; }
  std::uint16_t Read16(std::uint32_t linear) const {
    return static_cast<std::uint16_t>(Read8(linear) | (Read8(linear + 1) << 8));
  }
  void Write8(std::uint32_t linear, std::uint8_t value) { bytes_[Wrap(linear)] = value; }
  void Write16(std::uint32_t linear, std::uint16_t value) {
    Write8(linear, static_cast<std::uint8_t>(value));
    Write8(linear + 1, static_cast<std::uint8_t>(value >> 8));
  }
  std::uint8_t Read8(std::uint16_t segment, std::uint16_t offset) const { return Read8(Linear(segment, offset)); }
  std::uint16_t Read16(std::uint16_t segment, std::uint16_t offset) const { return Read16(Linear(segment, offset)); }
  void Write8(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    Write8(Linear(segment, offset), value);
  }
  void Write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    Write16(Linear(segment, offset), value);
  }

  // Copies between the host and guest memory; offsets wrap inside the segment
  // as the CPU's would.
  void ReadBlock(std::uint16_t segment, std::uint16_t offset, void* to, std::size_t count) const;
  void WriteBlock(std::uint16_t segment, std::uint16_t offset, const void* from, std::size_t count);
  // A NUL-terminated (or `terminator`-terminated) string of at most `limit` characters.
  std::string ReadString(std::uint16_t segment, std::uint16_t offset, std::size_t limit = 255,
                         char terminator = '\0') const;

  FarPointer Vector(std::uint8_t number) const;
  void SetVector(std::uint8_t number, FarPointer handler);

 private:
  static std::uint32_t Wrap(std::uint32_t linear) { return linear % kAddressSpace; }

  struct FreeDeleter {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], FreeDeleter> bytes_;
};

}  // namespace m2::pc
