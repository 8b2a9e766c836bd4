/*
 * Turns bytes from the input descriptor into PC keys. FillBuffer polls and appends bytes to
 * buffer_, and MakeKeyReadyBy feeds them one by one to the KeyDecoder until a key is queued,
 * deciding when a pending ESC stands alone. Positions in buffer_ keep keyStart_ <= bufferPos_ <=
 * size. ReadBytes hands out raw bytes from keyStart_ and resets the decoder. Raw mode is entered
 * on the first wait and undone by the destructor or by the termination procedure.
 */
#include "common/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/program.h"
#include "common/termination.h"

namespace m2 {

KeyboardDevice::KeyboardDevice(int fd, std::chrono::milliseconds escapeWait)
    : fd_(fd), isTerminal_(::isatty(fd) == 1), escapeWait_(escapeWait) {}

KeyboardDevice::~KeyboardDevice() {
  RestoreTerminal();
  // The procedure is removed so that it cannot run later with a dangling this.
  if (termProcInstalled_) RemoveTermProc(&KeyboardDevice::RestoreOnExit, this);
}

void KeyboardDevice::RestoreOnExit(void* self) noexcept { static_cast<KeyboardDevice*>(self)->RestoreTerminal(); }

void KeyboardDevice::RestoreTerminal() noexcept {
  // exchange makes the restore happen once, even when the destructor and the exit procedure both
  // run.
  if (rawMode_.exchange(false)) ::tcsetattr(fd_, TCSANOW, &saved_);
}

void KeyboardDevice::EnterRawMode() {
  if (!isTerminal_ || rawMode_.load()) return;
  // If the settings cannot be read, the terminal is left untouched, so there is nothing to
  // restore.
  if (::tcgetattr(fd_, &saved_) != 0) return;
  if (!termProcInstalled_) termProcInstalled_ = InstallTermProc(&KeyboardDevice::RestoreOnExit, this);
  termios raw = saved_;
  // Every key reaches the program as typed: no echo, no line editing, no
  // flow control (^S and ^Q are keys), no CR to LF. Ctrl-C stays the break
  // key; ^Z and ^\ become ordinary keys, so that the program is never
  // stopped with the terminal left raw.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  // The flag is set before switching, so a signal arriving mid-switch still restores the terminal;
  // it is cleared again if the switch fails.
  rawMode_.store(true);
  if (::tcsetattr(fd_, TCSANOW, &raw) != 0) rawMode_.store(false);
}

KeyboardDevice::Fill KeyboardDevice::FillBuffer(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? Fill::Interrupted : Fill::End;
  if (ready == 0) return Fill::Timeout;
  // A descriptor that is not open counts as the end of the input.
  if (p.revents & POLLNVAL) return Fill::End;
  char chunk[256];
  ssize_t n = ::read(fd_, chunk, sizeof chunk);
  if (n < 0) return errno == EINTR ? Fill::Interrupted : errno == EAGAIN ? Fill::Timeout : Fill::End;
  if (n == 0) return Fill::End;
  // Bytes before keyStart_ are spent: drop them once they are the larger part.
  if (keyStart_ >= buffer_.size() || keyStart_ > buffer_.size() / 2) {
    buffer_.erase(0, keyStart_);
    bufferPos_ -= keyStart_;
    keyStart_ = 0;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  lastArrival_ = std::chrono::steady_clock::now();
  return Fill::Data;
}

bool KeyboardDevice::MakeKeyReady(bool wait) {
  // Not waiting means a deadline of now, so the poll uses a timeout of 0.
  return MakeKeyReadyBy(wait ? std::chrono::steady_clock::time_point::max() : std::chrono::steady_clock::now(), false);
}

bool KeyboardDevice::MakeKeyReadyBy(std::chrono::steady_clock::time_point deadline, bool signalEndsWait) {
  EnterRawMode();
  for (;;) {
    while (!decoder_.HasKey() && bufferPos_ < buffer_.size())
      decoder_.Feed(static_cast<std::uint8_t>(buffer_[bufferPos_++]));
    if (decoder_.HasKey()) return true;
    if (ended_) {
      // Bytes given back by ReadBytes may hold the start of a sequence again.
      decoder_.Finish();
      return decoder_.HasKey();
    }
    auto now = std::chrono::steady_clock::now();
    // On a terminal, an ESC with nothing after it for escapeWait_ is resolved as a key. On a pipe,
    // it waits for the next byte or the end of the input.
    if (isTerminal_ && decoder_.InEscape() && now - lastArrival_ >= escapeWait_) {
      decoder_.Resolve();
      continue;
    }
    auto until = deadline;
    if (isTerminal_ && decoder_.InEscape()) until = std::min(until, lastArrival_ + escapeWait_);
    // ceil keeps a remaining fraction of a millisecond from becoming a zero timeout that spins; a
    // time already past gives 0.
    int timeoutMs = until == std::chrono::steady_clock::time_point::max()
                        ? -1
                        : static_cast<int>(std::max<std::int64_t>(
                              0, std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    switch (FillBuffer(timeoutMs)) {
      case Fill::Data: break;
      case Fill::End:
        ended_ = true;
        decoder_.Finish();
        break;
      case Fill::Interrupted:
        if (signalEndsWait) return false;
        [[fallthrough]];
      case Fill::Timeout:
        // A timeout before the deadline means the escape wait ran out, and the loop resolves the
        // ESC.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        break;
    }
  }
}

bool KeyboardDevice::WaitForKey(int timeoutMs) {
  auto deadline = timeoutMs < 0 ? std::chrono::steady_clock::time_point::max()
                                : std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The end of the input counts as an event, so a waiting caller wakes up for it.
  return MakeKeyReadyBy(deadline, true) || ended_;
}

std::optional<PcKey> KeyboardDevice::TryReadKey() {
  if (!MakeKeyReady(true)) return std::nullopt;
  PcKey key = decoder_.NextKey();
  // keyStart_ advances only when the decoder holds nothing, so bytes of queued or partial keys can
  // still be given back by ReadBytes.
  if (decoder_.Idle()) keyStart_ = bufferPos_;
  return key;
}

PcKey KeyboardDevice::ReadKey() {
  std::optional<PcKey> key = TryReadKey();
  if (!key) throw ProgramExit{kBreakExitCode};
  return *key;
}

std::size_t KeyboardDevice::ReadBytes(std::uint8_t* to, std::size_t count) {
  if (count == 0) return 0;
  EnterRawMode();
  while (keyStart_ >= buffer_.size()) {
    if (ended_) return 0;
    if (FillBuffer(-1) == Fill::End) ended_ = true;
  }
  std::size_t n = std::min(count, buffer_.size() - keyStart_);
  std::memcpy(to, buffer_.data() + keyStart_, n);
  keyStart_ += n;
  // Whatever the decoder held is read again from the bytes after these.
  bufferPos_ = keyStart_;
  // A fresh decoder keeps a peeked key or a partial sequence from also being delivered as a key.
  decoder_ = KeyDecoder();
  return n;
}

std::optional<PcKey> KeyboardDevice::PeekKey() {
  if (!MakeKeyReady(false)) return std::nullopt;
  return decoder_.PeekKey();
}

// A key still decodable from buffered bytes means the input is not at its end.
bool KeyboardDevice::AtEnd() { return !MakeKeyReady(false) && ended_; }

}  // namespace m2
