// Small helpers for the fixed-size, ASCII-only strings of the toolchain.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace m2 {

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper-cases the letters a to z only, as the DOS tools do.
inline std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

// Assignment into a buffer of `size` characters cuts the text there.
inline std::string CutTo(std::string_view s, std::size_t size) {
  return std::string(s.substr(0, size < s.size() ? size : s.size()));
}

// A stored name ends at its first NUL, or fills its buffer.
inline std::string_view UpToNul(std::string_view s) {
  std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

}  // namespace m2
