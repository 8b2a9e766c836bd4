// The BIOS services: INT 10H (teletype and cursor, to the host's standard
// output), 11H, 12H, 16H (keyboard), 1AH (tick count) and the BIOS part of
// the timer interrupt, which keeps the tick count at 0040:006CH.
#pragma once

#include <cstdint>
#include <optional>

#include "profiler/pc/keyboard.h"

namespace m2::pc {

class Machine;

inline constexpr std::uint16_t kTickCountOffset = 0x6C;  // in the BIOS data area
inline constexpr std::uint16_t kMidnightOffset = 0x70;
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

class Bios {
 public:
  explicit Bios(Machine& machine);

  // Fills the BIOS data area (equipment, memory size, screen, time of day).
  void Initialise();

  void Video();       // INT 10H
  void Equipment();   // INT 11H
  void MemorySize();  // INT 12H
  void Keyboard();    // INT 16H
  void TimeOfDay();   // INT 1AH
  void TimerTick();   // INT 08H, before INT 1CH

  // The next key for DOS or the BIOS: one read ahead by function 01H first.
  std::optional<Key> TakeKey();
  bool KeyReady();

  std::uint32_t TickCount() const;
  void SetTickCount(std::uint32_t ticks);

 private:
  void Teletype(std::uint8_t c);

  Machine& machine_;
  bool keyWaiting_ = false;  // a key read ahead by INT 16H function 01H
  std::uint8_t waitingChar_ = 0, waitingScan_ = 0;
  friend class Dos;
};

}  // namespace m2::pc
