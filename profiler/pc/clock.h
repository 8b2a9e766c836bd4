// The virtual clock: time is counted in guest instructions, plus a fixed cost
// for each DOS or BIOS service, so that every run of the same program sees its
// timer ticks at exactly the same points.
#pragma once

#include <cstdint>

namespace m2::pc {

// What the built-in services charge the clock, in instructions.
struct ServiceCost {
  static constexpr std::uint64_t kDosCall = 300;     // every INT 21H / INT 20H
  static constexpr std::uint64_t kBiosCall = 100;    // INT 10H, 11H, 12H, 16H, 1AH
  static constexpr std::uint64_t kTimerTick = 60;    // the BIOS part of INT 08H
  static constexpr std::uint64_t kBytesPerUnit = 4;  // file and console transfers: 1 per 4 bytes
  static constexpr std::uint64_t kExec = 20000;      // loading a program
};

inline constexpr std::uint64_t kDefaultTickInterval = 274'600;  // ~5 MIPS at 18.2 ticks per second

class VirtualClock {
 public:
  // `meanInterval` 0 stops the timer.
  explicit VirtualClock(std::uint64_t meanInterval);

  // The time after `executed` guest instructions: those plus every charge.
  std::uint64_t Now(std::uint64_t executed) const { return executed + charged_; }
  std::uint64_t Charged() const { return charged_; }
  void Charge(std::uint64_t units) { charged_ += units; }
  bool TimerRunning() const { return mean_ != 0; }
  // The time of the next tick (never, when the timer is stopped).
  std::uint64_t NextTick() const { return next_; }
  // Moves the next tick one interval on; the interval varies around the mean
  // by up to an eighth either way, from a fixed-seed sequence.
  void ScheduleNext();

 private:
  std::uint64_t Interval();

  std::uint64_t mean_;
  std::uint64_t charged_ = 0;
  std::uint64_t next_;
  std::uint32_t state_ = 0x2545F491u;
};

}  // namespace m2::pc
