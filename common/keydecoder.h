// Turns the bytes a terminal (or a script) sends into the key presses of a PC
// keyboard: the (character code, scan code) pairs that the BIOS keyboard
// service would give for the same physical key. The decoder is pure and
// incremental: bytes go in one at a time, keys come out, and the caller tells
// it when no more bytes will follow soon (a lone ESC is then the Esc key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace m2 {

struct PcKey {
  std::uint8_t character = 0;  // 0 for an extended key
  std::uint8_t scanCode = 0;
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

// Scan codes of the keys that a terminal can send without a character.
namespace scan {
inline constexpr std::uint8_t kEsc = 1, kBackspace = 14, kTab = 15, kReturn = 28;
inline constexpr std::uint8_t kF1 = 59, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                              kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
inline constexpr std::uint8_t kShiftF1 = 84, kCtrlF1 = 94, kAltF1 = 104;
inline constexpr std::uint8_t kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPgDn = 118, kCtrlHome = 119,
                              kAlt1 = 120, kAltMinus = 130, kAltEquals = 131, kCtrlPgUp = 132;
}  // namespace scan

// The US-layout scan code of the key that types an ASCII character (20H to
// 7EH), or of the letter key for a control character; 0 where there is none.
std::uint8_t UsScanCode(std::uint8_t ascii);

// The Unicode character that code page 437 shows for a byte of 80H to FFH.
char32_t Cp437ToUnicode(std::uint8_t code);
// The code page 437 byte (80H to FFH) of a Unicode character; 0 when it has none.
std::uint8_t UnicodeToCp437(char32_t character);
// A character of the Basic Multilingual Plane in UTF-8 (one to three bytes).
std::string EncodeUtf8(char32_t character);
// The UTF-8 text with which a host terminal shows a character of code page 437
// (ASCII stays as it is).
std::string Cp437ToUtf8(std::uint8_t code);

class KeyDecoder {
 public:
  // Takes the next input byte; any key it completes is queued.
  void Feed(std::uint8_t byte);
  void Feed(std::string_view bytes);

  // An escape sequence has begun and is not complete yet. On a terminal the
  // caller waits a short time for the rest before calling Resolve.
  bool InEscape() const {
    return state_ == State::Escape || state_ == State::Ss3 || state_ == State::Csi || state_ == State::LinuxFunction;
  }
  // Every byte fed so far has become a key that has been taken.
  bool Idle() const { return state_ == State::Ground && keys_.empty(); }
  // Nothing more follows soon: an incomplete escape sequence is taken as it
  // was typed: a lone ESC is Esc, ESC O is Alt-O, and anything longer is Esc
  // followed by the keys of the bytes after it.
  void Resolve();
  // The input has ended: Resolve, and drop an incomplete UTF-8 character.
  void Finish();

  bool HasKey() const { return !keys_.empty(); }
  const PcKey& PeekKey() const { return keys_.front(); }
  PcKey NextKey();
  std::size_t QueuedKeys() const { return keys_.size(); }

 private:
  enum class State { Ground, Escape, Ss3, Csi, LinuxFunction, Utf8 };

  void FeedGround(std::uint8_t byte);
  void FeedEscape(std::uint8_t byte);
  void FeedSs3(std::uint8_t byte);
  void FeedCsi(std::uint8_t byte);
  void FeedLinuxFunction(std::uint8_t byte);
  void FeedUtf8(std::uint8_t byte);
  void FinishCsi(std::uint8_t final);
  // The sequence so far cannot continue: Esc, then its bytes after the ESC
  // as ordinary input.
  void AbandonSequence();
  void Push(std::uint8_t character, std::uint8_t scanCode) { keys_.push_back(PcKey{character, scanCode}); }
  void PushExtended(std::uint8_t scanCode) { Push(0, scanCode); }

  State state_ = State::Ground;
  std::string sequence_;  // the bytes after ESC of the sequence being read
  bool sequenceTooLong_ = false;
  char32_t utf8Value_ = 0;    // the UTF-8 character being read
  int utf8Missing_ = 0;       // continuation bytes still expected
  char32_t utf8Minimum_ = 0;  // smallest value its length may encode
  std::deque<PcKey> keys_;
};

}  // namespace m2
