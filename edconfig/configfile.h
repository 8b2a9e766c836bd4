// The editor's configuration file "EC02": the screen attributes, the editing
// options and the binding table, in fields of fixed width.
//
//   offset 0   "EC02"
//          4   normalAttr, statusAttr, blockAttr: words, attribute in the high byte
//         10   tabSpacing (word), expandTabs (byte), snowyCGA (byte)
//         14   the binding table's nodes, 7 bytes each
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumocfg {

inline constexpr std::string_view kSignature = "EC02";
inline constexpr std::uint64_t kAttributesOffset = 4;
inline constexpr std::uint64_t kOptionsOffset = 10;
inline constexpr std::uint64_t kNodesOffset = 14;

struct Settings {
  std::uint16_t normalAttr = 0x0700;
  std::uint16_t statusAttr = 0x7000;
  std::uint16_t blockAttr = 0x7000;
  std::uint16_t tabSpacing = 4;
  bool expandTabs = true;
  bool snowyCGA = false;
};

// The three attribute words (6 bytes).
std::string AttributeBytes(const Settings& settings);
// tabSpacing, expandTabs and snowyCGA (4 bytes).
std::string OptionBytes(const Settings& settings);

// An attribute entry: empty gives the default; otherwise blanks, then
// hexadecimal digits (0 to 9, A to F) for a value below 100H. The result is
// the attribute word (value × 256), or nothing when the entry is invalid.
std::optional<std::uint16_t> ParseAttribute(std::string_view text, std::uint8_t defaultAttribute);

}  // namespace lumocfg
