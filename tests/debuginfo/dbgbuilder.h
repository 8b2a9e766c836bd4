// Builds debug information files byte by byte for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "debuginfo/dbgformat.h"

namespace m2test {

// Each call appends to one growing byte string and returns the builder, so records chain in the
// order they will be read. Nothing here checks that the result is a well-formed file.
class DbgBuilder {
 public:
  DbgBuilder& Byte(std::uint8_t b) {
    bytes_.push_back(static_cast<char>(b));
    return *this;
  }
  // Words go out little-endian, low byte first: Word(0x1234) appends 34H then 12H.
  DbgBuilder& Word(std::uint16_t w) {
    return Byte(static_cast<std::uint8_t>(w & 0xFF)).Byte(static_cast<std::uint8_t>(w >> 8));
  }
  // The characters, then 00H.
  DbgBuilder& Name(std::string_view name) {
    bytes_.append(name);
    return Byte(0);
  }
  // Five bytes in all: the model key, then the entry offset and the entry segment as words.
  DbgBuilder& Header(std::uint8_t modelKey, std::uint16_t entryOffset, std::uint16_t entrySegment) {
    return Byte(modelKey).Word(entryOffset).Word(entrySegment);
  }
  DbgBuilder& Module(std::string_view name, std::uint16_t codePara, std::uint16_t codeSize) {
    return Byte(m2::dbg::kModuleKey).Name(name).Word(codePara).Word(codeSize);
  }
  DbgBuilder& Proc(std::string_view name, std::uint16_t offset) {
    return Byte(m2::dbg::kProcKey).Name(name).Word(offset);
  }
  // A line-number record: (line, offset) pairs, then the word 0.
  DbgBuilder& Lines(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> pairs) {
    // Each pair adds four bytes, and the closing word two more: Lines({{3, 16}}) gives the key
    // byte, then 03 00 10 00 00 00.
    Byte(m2::dbg::kLineKey);
    for (auto [line, offset] : pairs) Word(line).Word(offset);
    return Word(0);
  }
  DbgBuilder& Data(std::string_view name, std::uint16_t dataPara, std::uint16_t dataSize) {
    return Byte(m2::dbg::kDataModuleKey).Name(name).Word(dataPara).Word(dataSize);
  }
  // Appends the bytes as given, with no 00H after them.
  DbgBuilder& Raw(std::string_view bytes) {
    bytes_.append(bytes);
    return *this;
  }

  const std::string& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

}  // namespace m2test
