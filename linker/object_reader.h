// The reader of one object module file at a time. The file is read whole,
// once, and then taken apart record by record through a window of 8192 bytes
// that moves as the DOS linker's buffer did, so that every position and
// end-of-file stop is the same as there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"

namespace tarvik {

class ObjectReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Reads the opened file, sets filePos to 0 and fills the buffer.
  void Open(m2::File file);
  void Close() {}

  std::uint8_t ReadByte() {
    if (atEnd_) PastEnd();
    std::uint8_t b = window_[index_++];
    ++filePos_;
    if (index_ == count_) FillBuffer();
    return b;
  }
  std::uint16_t ReadWord() {
    if (index_ + 2 < count_) {  // both bytes here, and the buffer not used up
      auto w = static_cast<std::uint16_t>(window_[index_] | (window_[index_ + 1] << 8));
      index_ += 2;
      filePos_ = static_cast<std::uint16_t>(filePos_ + 2);
      return w;
    }
    std::uint16_t low = ReadByte();
    return static_cast<std::uint16_t>(low | (ReadByte() << 8));
  }
  std::uint32_t ReadLong();
  // The next n bytes when the buffer holds them and more (so that taking
  // them needs no refill), else nullptr; Advance takes them.
  const std::uint8_t* Peek(std::size_t n) const { return index_ + n < count_ ? window_ + index_ : nullptr; }
  // Where the buffer stands and how many of its bytes are still to be read.
  const std::uint8_t* Here() const { return window_ + index_; }
  std::size_t Ahead() const { return count_ - index_; }
  void Advance(std::size_t n) {
    index_ += n;
    filePos_ = static_cast<std::uint16_t>(filePos_ + n);
  }
  // Bytes that pass through the buffer, with the end-of-file behaviour of as
  // many ReadByte calls.
  void ReadBytes(std::uint8_t* destination, std::size_t n);
  // A large block: what the buffer holds, then the rest straight from the
  // file. Gives where the bytes are (they stay there until the next Open).
  const std::uint8_t* ReadBlock(std::size_t n);
  // A NUL-terminated name, cut to 81 characters (the rest is read and dropped).
  std::string ReadName();
  // The same, appended to a pool with its NUL; gives its position there, or
  // kNoName for an empty name (nothing is appended then).
  std::uint32_t ReadNameInto(std::string& pool);
  // Reads words up to and including the first word 0.
  void SkipToZeroWord();
  // The first zero word at or after `from` (counted in words from there)
  // that ends before `end` with a byte to spare, or nullptr.
  static const std::uint8_t* FindZeroWord(const std::uint8_t* from, const std::uint8_t* end);
  // The next record kind; 13 (end) at the end of the file.
  std::uint8_t NextKind() { return atEnd_ ? std::uint8_t{13} : ReadByte(); }

  std::uint16_t filePos() const { return filePos_; }
  std::size_t fileSize() const { return file_.size(); }

 private:
  void FillBuffer();
  [[noreturn]] void PastEnd() const;

  std::vector<std::uint8_t> file_;        // the whole file
  std::size_t next_ = 0;                  // where the next buffer fill or direct read starts
  const std::uint8_t* window_ = nullptr;  // the buffer: count_ bytes of the file
  std::size_t index_ = 0;
  std::size_t count_ = 0;
  bool atEnd_ = true;
  std::uint16_t filePos_ = 0;  // counts modulo 65536
};

}  // namespace tarvik
