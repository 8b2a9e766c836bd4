// The BIOS services: INT 10H (the text screen, video.h), 11H, 12H, 16H
// (keyboard), 1AH (tick count) and the BIOS part of the timer interrupt,
// which keeps the tick count at 0040:006CH.
#pragma once

#include <cstdint>

#include "profiler/pc/memory.h"
#include "profiler/pc/services.h"

namespace m2::pc {

inline constexpr std::uint16_t kTickCountOffset = 0x6C;  // in the BIOS data area
inline constexpr std::uint16_t kMidnightOffset = 0x70;
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// The tick count at 0040:006CH, as the BIOS keeps it.
std::uint32_t BiosTickCount(const Memory& memory);

class Bios {
 public:
  explicit Bios(ServiceContext& context);

  // Fills the BIOS data area (equipment, memory size, screen, time of day).
  void Initialise();

  void Video();       // INT 10H
  void Equipment();   // INT 11H
  void MemorySize();  // INT 12H
  void Keyboard();    // INT 16H
  void TimeOfDay();   // INT 1AH
  void TimerTick();   // INT 08H, before INT 1CH
  // The keyboard handler's part of Ctrl-Break, before it calls INT 1BH: the
  // break bit at 0040:0071, and the key 0000H in place of those waiting.
  void CtrlBreak();

  std::uint32_t TickCount() const;
  void SetTickCount(std::uint32_t ticks);

 private:
  ServiceContext& context_;
};

}  // namespace m2::pc
