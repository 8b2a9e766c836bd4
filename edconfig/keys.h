// The vocabulary of the configurator: the editor's commands and their
// numbers, the key codes in which key presses are recorded, and the text by
// which a key is shown on the screen and in the help listing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/keydecoder.h"

namespace lumocfg {

inline constexpr int kCommandCount = 54;

// commandNames[n] is the name of command n (1 to 54); entry 0 is empty.
extern const std::array<std::string_view, kCommandCount + 1> commandNames;

// The length of the longest command name; the " : " separators line up after it.
std::size_t MaxNameLength();

// 0 to 255: a character; 256 to 511: an extended key, 256 + index.
using KeyCode = std::uint16_t;
inline constexpr KeyCode kExtendedBase = 256;

// The key code of a key press (character code, scan code). A key with
// character 0 is an extended key whose index comes from its scan code,
// except Ctrl-@ (scan code 3), which is the character 0.
KeyCode KeyCodeOf(m2::PcKey key);

// The display names of the 256 extended-key indexes: "k" and the index in
// three columns, or the key's own name where it has one.
class KeyNames {
 public:
  KeyNames();
  // The table is the same for every dialogue: built once, on first use.
  static const KeyNames& Table();
  const std::string& operator[](std::size_t index) const { return keyNames_[index]; }

 private:
  std::array<std::string, 256> keyNames_;
};

// "^" and a letter for codes 0 to 31, the character itself for 32 to 255,
// the key's name for an extended key.
std::string KeyText(const KeyNames& keyNames, KeyCode code);

}  // namespace lumocfg
