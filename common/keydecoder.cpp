#include "common/keydecoder.h"

#include <array>

namespace m2 {

namespace {

// The keys of the US layout, row by row, unshifted and shifted, with the scan
// code of each row's first key; the keys of a row have consecutive codes.
struct KeyRow {
  const char* plain;
  const char* shifted;
  std::uint8_t firstScan;
};
constexpr KeyRow kRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 2},
    {"qwertyuiop[]", "QWERTYUIOP{}", 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43},
};
constexpr std::uint8_t kSpaceScan = 57;

std::array<std::uint8_t, 128> MakeScanTable() {
  std::array<std::uint8_t, 128> table{};
  for (const KeyRow& row : kRows) {
    for (std::uint8_t i = 0; row.plain[i] != '\0'; ++i) {
      table[static_cast<unsigned char>(row.plain[i])] = static_cast<std::uint8_t>(row.firstScan + i);
      table[static_cast<unsigned char>(row.shifted[i])] = static_cast<std::uint8_t>(row.firstScan + i);
    }
  }
  table[' '] = kSpaceScan;
  // Control characters come from the key of the character 40H above them:
  // Ctrl-A is the A key, Ctrl-\ the backslash key; Ctrl-^ and Ctrl-_ are
  // typed as Ctrl-6 and Ctrl-minus.
  for (std::uint8_t c = 1; c < 0x20; ++c) table[c] = table[c + 0x40];
  table[0x00] = 3;   // Ctrl-@ is Ctrl-2
  table[0x1B] = 1;   // Esc
  table[0x1E] = 7;   // Ctrl-6
  table[0x1F] = 12;  // Ctrl-minus
  return table;
}

const std::array<std::uint8_t, 128> kScanTable = MakeScanTable();

constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Longest escape sequence kept for decoding; a longer one is read to its end
// and ignored.
constexpr std::size_t kMaxSequence = 32;

bool IsLetter(std::uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

std::uint8_t Upper(std::uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 32) : b; }

// The scan code of an xterm cursor or function key from its final letter
// (ESC [ x or ESC O x); 0 when the letter names none.
std::uint8_t ScanOfFinal(std::uint8_t final) {
  switch (final) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': return scan::kF1;
    case 'Q': return scan::kF1 + 1;
    case 'R': return scan::kF1 + 2;
    case 'S': return scan::kF1 + 3;
    default: return 0;
  }
}

// The scan code of ESC [ n ~; 0 when n names no key of the PC.
std::uint8_t ScanOfTilde(unsigned n) {
  switch (n) {
    case 1:
    case 7: return scan::kHome;
    case 4:
    case 8: return scan::kEnd;
    case 2: return scan::kIns;
    case 3: return scan::kDel;
    case 5: return scan::kPgUp;
    case 6: return scan::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14: return static_cast<std::uint8_t>(scan::kF1 + (n - 11));
    case 15: return scan::kF1 + 4;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<std::uint8_t>(scan::kF1 + 5 + (n - 17));
    default: return 0;
  }
}

// The xterm modifier parameter: 1 (or none) no modifier, 2 Shift, 3 Alt,
// 5 Ctrl. The keyboard table knows no other combination (Ctrl-Shift,
// Ctrl-Alt, Meta, ...): a key sent with one of those is ignored.
enum class Modifier { None, Shift, Alt, Ctrl, Unknown };

Modifier ModifierOf(unsigned parameter) {
  switch (parameter) {
    case 0:
    case 1: return Modifier::None;
    case 2: return Modifier::Shift;
    case 3: return Modifier::Alt;
    case 5: return Modifier::Ctrl;
    default: return Modifier::Unknown;
  }
}

// The PC's scan code for a key with a modifier, where the PC has one;
// otherwise the key's own.
std::uint8_t Modified(std::uint8_t base, Modifier modifier) {
  if (base >= scan::kF1 && base < scan::kF1 + 10) {
    switch (modifier) {
      case Modifier::Shift: return static_cast<std::uint8_t>(base - scan::kF1 + scan::kShiftF1);
      case Modifier::Ctrl: return static_cast<std::uint8_t>(base - scan::kF1 + scan::kCtrlF1);
      case Modifier::Alt: return static_cast<std::uint8_t>(base - scan::kF1 + scan::kAltF1);
      case Modifier::None:
      case Modifier::Unknown: return base;
    }
  }
  if (modifier != Modifier::Ctrl) return base;
  switch (base) {
    case scan::kLeft: return scan::kCtrlLeft;
    case scan::kRight: return scan::kCtrlRight;
    case scan::kEnd: return scan::kCtrlEnd;
    case scan::kPgDn: return scan::kCtrlPgDn;
    case scan::kHome: return scan::kCtrlHome;
    case scan::kPgUp: return scan::kCtrlPgUp;
    default: return base;
  }
}

}  // namespace

std::uint8_t UsScanCode(std::uint8_t ascii) { return ascii < 128 ? kScanTable[ascii] : 0; }

char32_t Cp437ToUnicode(std::uint8_t code) { return code < 0x80 ? code : kCp437High[code - 0x80]; }

std::uint8_t UnicodeToCp437(char32_t character) {
  if (character < 0x80) return 0;
  for (std::size_t i = 0; i < 128; ++i)
    if (kCp437High[i] == character) return static_cast<std::uint8_t>(0x80 + i);
  return 0;
}

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string Cp437ToUtf8(std::uint8_t code) { return EncodeUtf8(Cp437ToUnicode(code)); }

void KeyDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) Feed(static_cast<std::uint8_t>(c));
}

void KeyDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::Ground: FeedGround(byte); break;
    case State::Escape: FeedEscape(byte); break;
    case State::Ss3: FeedSs3(byte); break;
    case State::Csi: FeedCsi(byte); break;
    case State::LinuxFunction: FeedLinuxFunction(byte); break;
    case State::Utf8: FeedUtf8(byte); break;
  }
}

void KeyDecoder::FeedGround(std::uint8_t byte) {
  switch (byte) {
    case 0x1B:
      state_ = State::Escape;
      sequence_.clear();
      sequenceTooLong_ = false;
      return;
    case 0x7F: Push(0x08, scan::kBackspace); return;  // a terminal's Backspace
    case 0x08: Push(0x7F, scan::kBackspace); return;  // a terminal's Ctrl-Backspace
    case 0x0D:
    case 0x0A: Push(0x0D, scan::kReturn); return;
    case 0x09: Push(0x09, scan::kTab); return;
    default: break;
  }
  if (byte < 0x80) {
    Push(byte, UsScanCode(byte));
    return;
  }
  // The first byte of a UTF-8 character; anything else outside ASCII is dropped.
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8Value_ = byte & 0x1Fu;
    utf8Missing_ = 1;
    utf8Minimum_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8Value_ = byte & 0x0Fu;
    utf8Missing_ = 2;
    utf8Minimum_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8Value_ = byte & 0x07u;
    utf8Missing_ = 3;
    utf8Minimum_ = 0x10000;
  } else {
    return;
  }
  state_ = State::Utf8;
}

void KeyDecoder::FeedUtf8(std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    // The character was cut short; the byte begins something new.
    state_ = State::Ground;
    FeedGround(byte);
    return;
  }
  utf8Value_ = (utf8Value_ << 6) | (byte & 0x3Fu);
  if (--utf8Missing_ > 0) return;
  state_ = State::Ground;
  if (utf8Value_ < utf8Minimum_) return;
  if (std::uint8_t code = UnicodeToCp437(utf8Value_); code != 0) Push(code, 0);
}

void KeyDecoder::FeedEscape(std::uint8_t byte) {
  if (byte == '[') {
    state_ = State::Csi;
    sequence_.assign(1, '[');
    return;
  }
  if (byte == 'O') {
    state_ = State::Ss3;
    sequence_.assign(1, 'O');
    return;
  }
  if (byte == 0x1B) {  // the first ESC stands alone
    Push(0x1B, scan::kEsc);
    return;
  }
  state_ = State::Ground;
  if (IsLetter(byte)) {
    PushExtended(UsScanCode(Upper(byte)));
  } else if (byte >= '1' && byte <= '9') {
    PushExtended(static_cast<std::uint8_t>(scan::kAlt1 + (byte - '1')));
  } else if (byte == '0') {
    PushExtended(scan::kAlt1 + 9);
  } else if (byte == '-') {
    PushExtended(scan::kAltMinus);
  } else if (byte == '=') {
    PushExtended(scan::kAltEquals);
  } else {
    Push(0x1B, scan::kEsc);
    Feed(byte);
  }
}

void KeyDecoder::FeedSs3(std::uint8_t byte) {
  if (std::uint8_t s = ScanOfFinal(byte); s != 0) {
    state_ = State::Ground;
    PushExtended(s);
    return;
  }
  // Not a key of ESC O: it was Alt-O, and the byte is a key of its own.
  state_ = State::Ground;
  PushExtended(UsScanCode('O'));
  Feed(byte);
}

void KeyDecoder::FeedCsi(std::uint8_t byte) {
  if (byte == '[' && sequence_ == "[") {  // ESC [ [ A to E: F1 to F5 of the Linux console
    state_ = State::LinuxFunction;
    sequence_ += '[';
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::Ground;
    if (!sequenceTooLong_) FinishCsi(byte);
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    if (sequence_.size() < kMaxSequence) sequence_ += static_cast<char>(byte);
    else sequenceTooLong_ = true;
    return;
  }
  AbandonSequence();
  Feed(byte);
}

void KeyDecoder::FeedLinuxFunction(std::uint8_t byte) {
  if (byte >= 'A' && byte <= 'E') {
    state_ = State::Ground;
    PushExtended(static_cast<std::uint8_t>(scan::kF1 + (byte - 'A')));
    return;
  }
  AbandonSequence();
  Feed(byte);
}

void KeyDecoder::FinishCsi(std::uint8_t final) {
  // Parameters: decimal numbers separated by ";". Sequences with private
  // markers or intermediate bytes are none of the keys and are ignored.
  std::string_view text = std::string_view(sequence_).substr(1);
  unsigned parameters[2] = {0, 0};
  std::size_t count = text.empty() ? 0 : 1;
  for (char c : text) {
    if (c == ';') {
      ++count;
    } else if (c >= '0' && c <= '9') {
      if (count <= 2) {
        unsigned& p = parameters[count - 1];
        p = p >= 1000 ? p : p * 10 + static_cast<unsigned>(c - '0');
      }
    } else {
      return;
    }
  }
  std::uint8_t base = 0;
  if (final == '~') {
    base = ScanOfTilde(parameters[0]);
  } else if (final == 'Z') {
    base = scan::kTab;  // Shift-Tab, with or without modifiers
  } else {
    base = ScanOfFinal(final);
  }
  if (base == 0) return;
  // A third parameter, or a modifier outside the table, makes a key that the
  // table does not have: the sequence is read whole and ignored.
  Modifier modifier = count >= 2 ? ModifierOf(parameters[1]) : Modifier::None;
  if (count > 2 || modifier == Modifier::Unknown) return;
  PushExtended(base == scan::kTab ? base : Modified(base, modifier));
}

void KeyDecoder::AbandonSequence() {
  std::string rest = sequenceTooLong_ ? std::string() : sequence_;
  state_ = State::Ground;
  sequence_.clear();
  sequenceTooLong_ = false;
  Push(0x1B, scan::kEsc);
  for (char c : rest) Feed(static_cast<std::uint8_t>(c));
}

void KeyDecoder::Resolve() {
  switch (state_) {
    case State::Escape:
      state_ = State::Ground;
      Push(0x1B, scan::kEsc);
      break;
    case State::Ss3:
      state_ = State::Ground;
      PushExtended(UsScanCode('O'));
      break;
    case State::Csi:
    case State::LinuxFunction: AbandonSequence(); break;
    case State::Ground:
    case State::Utf8: break;
  }
}

void KeyDecoder::Finish() {
  Resolve();
  if (state_ == State::Utf8) state_ = State::Ground;
}

PcKey KeyDecoder::NextKey() {
  PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace m2
