#include "profiler/pc/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace m2::pc {
namespace {

// US-layout scan codes of the printable characters 20H to 7EH.
constexpr std::uint8_t kPrintableScan[95] = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  // ' ' to '/'
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53,  // '0' to '?'
    3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // '@' to 'O'
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12,  // 'P' to '_'
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // '`' to 'o'
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41,      // 'p' to '~'
};

}  // namespace

Key DecodePlainByte(std::uint8_t byte) {
  if (byte >= 0x20 && byte <= 0x7E) return {byte, kPrintableScan[byte - 0x20]};
  switch (byte) {
    case 0x7F: return {0x08, 14};
    case 0x08: return {0x7F, 14};
    case 0x0D:
    case 0x0A: return {0x0D, 28};
    case 0x09: return {0x09, 15};
    case 0x00: return {0x00, 3};
    case 0x1B: return {0x1B, 1};
    default: break;
  }
  if (byte >= 0x01 && byte <= 0x1A) return {byte, kPrintableScan['a' + byte - 1 - 0x20]};
  // Ctrl-\ Ctrl-] Ctrl-^ Ctrl-_
  static constexpr std::uint8_t kOtherControl[4] = {43, 27, 7, 12};
  if (byte >= 0x1C && byte <= 0x1F) return {byte, kOtherControl[byte - 0x1C]};
  return {byte, 0};
}

struct DescriptorKeySource::Saved {
  termios mode;
};

DescriptorKeySource::DescriptorKeySource(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

DescriptorKeySource::~DescriptorKeySource() {
  RawMode(false);
  delete saved_;
}

void DescriptorKeySource::RawMode(bool on) {
  if (!terminal_ || on == raw_) return;
  if (on) {
    if (saved_ == nullptr) saved_ = new Saved;
    if (tcgetattr(fd_, &saved_->mode) != 0) return;
    termios raw = saved_->mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &raw);
  } else {
    tcsetattr(fd_, TCSANOW, &saved_->mode);
  }
  raw_ = on;
}

bool DescriptorKeySource::Fill(bool wait, std::size_t most) {
  if (ended_) return false;
  if (!wait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
  }
  RawMode(true);
  // Never more than asked for: whatever is not read stays in the descriptor
  // for the next reader of the same input.
  std::uint8_t chunk[512];
  ssize_t got;
  do {
    got = read(fd_, chunk, std::min(most, sizeof chunk));
  } while (got < 0 && errno == EINTR);
  RawMode(false);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.insert(buffer_.end(), chunk, chunk + got);
  return true;
}

bool DescriptorKeySource::KeyReady() { return !buffer_.empty() || Fill(false, 1); }

std::optional<Key> DescriptorKeySource::ReadKey() {
  if (buffer_.empty() && !Fill(true, 1)) return std::nullopt;
  std::uint8_t byte = buffer_.front();
  buffer_.pop_front();
  return DecodePlainByte(byte);
}

std::size_t DescriptorKeySource::ReadBytes(std::uint8_t* to, std::size_t count) {
  // Like a read of a file: whatever is there, waiting only when nothing is.
  if (count == 0 || (buffer_.empty() && !Fill(true, count))) return 0;
  std::size_t done = 0;
  while (done < count && !buffer_.empty()) {
    to[done++] = buffer_.front();
    buffer_.pop_front();
  }
  return done;
}

std::optional<Key> StringKeySource::ReadKey() {
  if (position_ >= text_.size()) return std::nullopt;
  return DecodePlainByte(static_cast<std::uint8_t>(text_[position_++]));
}

std::size_t StringKeySource::ReadBytes(std::uint8_t* to, std::size_t count) {
  std::size_t done = 0;
  while (done < count && position_ < text_.size()) to[done++] = static_cast<std::uint8_t>(text_[position_++]);
  return done;
}

}  // namespace m2::pc
