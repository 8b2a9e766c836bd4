// The services' view of the machine: the console's output and its key read
// ahead, and the caller's flags on the stack.
#include "profiler/pc/services.h"

#include <unistd.h>

namespace m2::pc {

// errorsOnScreen_ is fixed here: only with a display and with the error stream on a terminal, so
// error output redirected to a file keeps going there even while the screen is shown.
Console::Console(std::FILE* output, std::FILE* errors, KeySource& keys, Video& video, Display* display)
    : output_(output),
      errors_(errors),
      keys_(keys),
      video_(video),
      display_(display),
      errorsOnScreen_(display != nullptr && ::isatty(::fileno(errors)) == 1) {}

void Console::Write(bool toErrors, const std::uint8_t* data, std::size_t count) {
  // With a display, each byte goes through the teletype of the active page, where control bytes
  // act; without one, or for errors not on the terminal, the bytes go to the host stream
  // unchanged.
  if (display_ != nullptr && (!toErrors || errorsOnScreen_)) {
    for (std::size_t i = 0; i < count; ++i) video_.Teletype(data[i]);
    return;
  }
  std::fwrite(data, 1, count, toErrors ? errors_ : output_);
}

void Console::ShowOutput(bool waiting) {
  // The host stream is flushed first, display or not.
  std::fflush(output_);
  if (display_ == nullptr) return;
  // Waiting draws at once; otherwise Poll redraws only once its interval has passed.
  if (waiting) display_->Draw(video_);
  else display_->Poll(video_);
}

std::optional<Key> Console::TakeKey() {
  if (held_) {
    std::optional<Key> key = held_;
    held_.reset();
    return key;
  }
  // Only a key not already held makes the screen drawn before blocking.
  ShowOutput(true);
  return keys_.ReadKey();
}

bool Console::KeyReady() {
  if (held_) return true;
  ShowOutput(false);
  if (!keys_.IsTerminal()) keys_.WaitKey(-1);
  return keys_.KeyReady();
}

bool Console::AtEnd() { return !held_ && keys_.AtEnd(); }

std::optional<Key> Console::PeekKey() {
  // The key read ahead stays in held_ until TakeKey returns it.
  if (!held_ && KeyReady()) held_ = keys_.ReadKey();
  return held_;
}

void ServiceContext::SetCallerFlag(std::uint16_t flag, bool on) {
  std::uint16_t ss = cpu_.Get(Reg::SS);
  // With IP at SS:SP and CS at SP+2 as an interrupt pushes them, FLAGS are at SP+4; the 16-bit sum
  // wraps in the stack segment (SP FFFEH gives 0002H).
  auto at = static_cast<std::uint16_t>(cpu_.Get(Reg::SP) + 4);
  std::uint16_t flags = memory_.Read16(ss, at);
  memory_.Write16(ss, at, static_cast<std::uint16_t>(on ? (flags | flag) : (flags & ~flag)));
}

}  // namespace m2::pc
