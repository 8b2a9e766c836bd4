// The debug information file (.DBG) that the linker writes beside every
// executable: a five-byte header (model key, entry offset, entry segment)
// followed by records until the physical end of the file. Every record is a
// one-byte key followed by fields whose layout the key alone determines.
// Words are little-endian; names are their characters followed by one 00H.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace m2::dbg {

// Model keys: the first byte of the file.
inline constexpr std::uint8_t kLargeModelKey = 0x81;
inline constexpr std::uint8_t kSmallModelKey = 0x86;
inline constexpr std::uint8_t kMediumModelKey = 0x87;

// Record keys.
inline constexpr std::uint8_t kModuleKey = 0x82;      // name, codePara, codeSize
inline constexpr std::uint8_t kDataModuleKey = 0x83;  // name, dataPara, dataSize
inline constexpr std::uint8_t kProcKey = 0x84;        // name, offset
inline constexpr std::uint8_t kLineKey = 0x85;        // (line, offset) pairs, then the word 0

// The linker writes at most this many characters of a name before its 00H.
inline constexpr std::size_t kMaxWrittenNameLength = 80;

// Size of the header: model key, entry offset, entry segment.
inline constexpr std::size_t kHeaderSize = 5;

enum class MemoryModel { Large, Medium, Small };

// The model a model key stands for; nothing for any other byte.
std::optional<MemoryModel> ModelFromKey(unsigned key);

}  // namespace m2::dbg
