// The DOS error numbers the PC's services give back (in AX with carry set,
// and through function 59H), all in one table.
#pragma once

#include <cstdint>

namespace m2::pc {

inline constexpr std::uint16_t kErrorInvalidFunction = 1;
inline constexpr std::uint16_t kErrorFileNotFound = 2;
inline constexpr std::uint16_t kErrorPathNotFound = 3;
inline constexpr std::uint16_t kErrorTooManyFiles = 4;
inline constexpr std::uint16_t kErrorAccessDenied = 5;
inline constexpr std::uint16_t kErrorInvalidHandle = 6;
inline constexpr std::uint16_t kErrorArenaTrashed = 7;  // the chain of memory control blocks is damaged
inline constexpr std::uint16_t kErrorNoMemory = 8;
inline constexpr std::uint16_t kErrorBadBlock = 9;  // no memory block at that segment
inline constexpr std::uint16_t kErrorBadEnvironment = 10;
inline constexpr std::uint16_t kErrorFormat = 11;  // an executable the loader cannot take
inline constexpr std::uint16_t kErrorInvalidAccess = 12;
inline constexpr std::uint16_t kErrorInvalidData = 13;
inline constexpr std::uint16_t kErrorInvalidDrive = 15;
inline constexpr std::uint16_t kErrorNoMoreFiles = 18;
inline constexpr std::uint16_t kErrorSeek = 25;
inline constexpr std::uint16_t kErrorFileExists = 80;

}  // namespace m2::pc
