// The services' view of the machine: the console's key read ahead, and the
// caller's flags on the stack.
#include "profiler/pc/services.h"

namespace m2::pc {

std::optional<Key> Console::TakeKey() {
  if (held_) {
    std::optional<Key> key = held_;
    held_.reset();
    return key;
  }
  std::fflush(output_);
  return keys_.ReadKey();
}

bool Console::KeyReady() {
  if (held_) return true;
  std::fflush(output_);
  if (!keys_.IsTerminal()) keys_.WaitKey(-1);
  return keys_.KeyReady();
}

bool Console::AtEnd() { return !held_ && keys_.AtEnd(); }

std::optional<Key> Console::PeekKey() {
  if (!held_ && KeyReady()) held_ = keys_.ReadKey();
  return held_;
}

void ServiceContext::SetCallerFlag(std::uint16_t flag, bool on) {
  std::uint16_t ss = cpu_.Get(Reg::SS);
  auto at = static_cast<std::uint16_t>(cpu_.Get(Reg::SP) + 4);
  std::uint16_t flags = memory_.Read16(ss, at);
  memory_.Write16(ss, at, static_cast<std::uint16_t>(on ? (flags | flag) : (flags & ~flag)));
}

}  // namespace m2::pc
