// Builds object module files byte by byte, for fixtures that nasm cannot
// make: malformed files, exact offsets, very large modules.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace m2test {

// Appends little-endian fields to one growing byte vector; every appender returns the builder so
// that records chain, and the bytes come out in call order.
class M2oBuilder {
 public:
  M2oBuilder& Byte(std::uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  // Low byte first: 0x1234 is written as 0x34, 0x12.
  M2oBuilder& Word(std::uint16_t w) {
    return Byte(static_cast<std::uint8_t>(w)).Byte(static_cast<std::uint8_t>(w >> 8));
  }
  // Low word first, so the four bytes run from least to most significant.
  M2oBuilder& Long(std::uint32_t v) {
    return Word(static_cast<std::uint16_t>(v)).Word(static_cast<std::uint16_t>(v >> 16));
  }
  // Writes the characters followed by a single zero byte; an embedded zero character would end the
  // name early for any reader that stops at the first zero.
  M2oBuilder& Name(const std::string& name) {
    for (char c : name) Byte(static_cast<std::uint8_t>(c));
    return Byte(0);
  }
  M2oBuilder& Raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }

  M2oBuilder& Header(std::uint8_t model, const std::string& name, std::uint32_t key = 0) {
    return Byte(model).Name(name).Long(key);
  }
  M2oBuilder& Import(std::uint8_t number, const std::string& name, std::uint32_t key = 0) {
    return Byte(1).Byte(number).Name(name).Long(key);
  }
  // A procedure at the next free code offset, `code` bytes long.
  M2oBuilder& Proc(std::uint8_t number, const std::string& name, const Bytes& code) {
    // Writes byte 2, the number, the name, then the current code offset and the length as words,
    // then the code itself. For example, the first 3-byte procedure is recorded at offset 2, and
    // the next one at offset 5.
    Byte(2).Byte(number).Name(name).Word(codeSize_).Word(static_cast<std::uint16_t>(code.size()));
    // The sum is cut to 16 bits, so the running offset wraps past 0xFFFF.
    codeSize_ = static_cast<std::uint16_t>(codeSize_ + code.size());
    return Raw(code);
  }
  // A procedure of `size` bytes of NOPs.
  M2oBuilder& Proc(std::uint8_t number, const std::string& name, std::size_t size) {
    return Proc(number, name, Bytes(size, 0x90));
  }
  M2oBuilder& Fix(std::uint8_t kind, std::uint16_t offset) { return Byte(kind).Word(offset); }
  M2oBuilder& DataReloc(std::uint16_t offset, std::uint8_t importNumber) {
    return Byte(10).Word(offset).Byte(importNumber);
  }
  // A data record: the segment size and pieces (offset, bytes).
  M2oBuilder& Data(std::uint16_t size, const std::vector<std::pair<std::uint16_t, Bytes>>& pieces) {
    std::size_t length = 0;
    // Each piece counts its offset and size words as 4 bytes plus its data, so pieces of 2 and 0
    // bytes give a length of 10.
    for (const auto& p : pieces) length += 4 + p.second.size();
    Byte(5).Word(size).Word(static_cast<std::uint16_t>(length));
    for (const auto& [offset, data] : pieces) Word(offset).Word(static_cast<std::uint16_t>(data.size())).Raw(data);
    return *this;
  }
  M2oBuilder& Lines(std::uint8_t proc, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs) {
    Byte(8).Byte(proc);
    for (const auto& [line, offset] : pairs) Word(line).Word(offset);
    // A zero word ends the list of pairs.
    return Word(0);
  }
  M2oBuilder& End() { return Byte(13); }

  std::uint16_t codeSize() const { return codeSize_; }
  const Bytes& bytes() const { return bytes_; }
  void WriteTo(const std::string& path) const { WriteFile(path, bytes_); }

 private:
  Bytes bytes_;
  // Code offsets start at 2, not 0.
  std::uint16_t codeSize_ = 2;
};

// A few 8086 instruction bytes with a placeholder word, for fixups.
inline Bytes FarCall(std::uint16_t proc, std::uint16_t importNumber) {
  // Opcode 0x9A, then `proc` and `importNumber` as low-first words, which are the operand bytes at
  // offsets 1 and 3.
  return {0x9A, static_cast<std::uint8_t>(proc), static_cast<std::uint8_t>(proc >> 8),
          static_cast<std::uint8_t>(importNumber), static_cast<std::uint8_t>(importNumber >> 8)};
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace m2test
