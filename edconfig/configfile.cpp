/*
 * Encodes the attribute and option fields of the configuration file and parses an attribute typed
 * by the user. Words are written low byte first, and the byte strings are sized to be patched in
 * at their fixed offsets.
 */
#include "edconfig/configfile.h"

namespace lumocfg {

namespace {

void AppendWord(std::string& bytes, std::uint16_t word) {
  bytes += static_cast<char>(word & 0xFF);
  bytes += static_cast<char>(word >> 8);
}

}  // namespace

std::string AttributeBytes(const Settings& settings) {
  std::string bytes;
  AppendWord(bytes, settings.normalAttr);
  AppendWord(bytes, settings.statusAttr);
  AppendWord(bytes, settings.blockAttr);
  return bytes;
}

std::string OptionBytes(const Settings& settings) {
  std::string bytes;
  AppendWord(bytes, settings.tabSpacing);
  bytes += static_cast<char>(settings.expandTabs ? 1 : 0);
  bytes += static_cast<char>(settings.snowyCGA ? 1 : 0);
  return bytes;
}

std::optional<std::uint16_t> ParseAttribute(std::string_view text, std::uint8_t defaultAttribute) {
  // Example: default 07H gives 0700H.
  if (text.empty()) return static_cast<std::uint16_t>(defaultAttribute << 8);
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  unsigned value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = value * 16 + digit;
    // Checked after each digit: "7" gives 0700H, while "100" fails at its third digit.
    if (value >= 0x100) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value << 8);
}

}  // namespace lumocfg
