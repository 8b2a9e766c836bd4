/*
 * Draws the tick intervals for VirtualClock from a fixed-seed xorshift sequence, so the same mean
 * gives the same tick times on every run.
 */
#include "profiler/pc/clock.h"

#include <limits>

namespace m2::pc {

VirtualClock::VirtualClock(std::uint64_t meanInterval)
    : mean_(meanInterval), next_(std::numeric_limits<std::uint64_t>::max()) {
  if (mean_ != 0) next_ = Interval();
}

std::uint64_t VirtualClock::Interval() {
  // xorshift32: small, fast, and the same sequence on every host.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  std::uint64_t spread = mean_ / 4;
  std::uint64_t low = mean_ - mean_ / 8;
  // For a mean of 274600: low is 240275, plus 0 to 68650.
  std::uint64_t interval = low + (spread == 0 ? 0 : state_ % (spread + 1));
  return interval == 0 ? 1 : interval;
}

void VirtualClock::ScheduleNext() {
  if (mean_ == 0) return;
  next_ += Interval();
}

}  // namespace m2::pc
