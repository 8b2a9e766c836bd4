#include "linker/object_reader.h"

#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "linker/errors.h"
#include "linker/tables.h"

namespace tarvik {

void ObjectReader::Open(m2::File file) {
  // A read error ends the file where it happened.
  std::int64_t size = file.Size();
  file_.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  std::ptrdiff_t got = file_.empty() ? 0 : file.Read(file_.data(), file_.size());
  file_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  next_ = 0;
  filePos_ = 0;
  FillBuffer();
}

void ObjectReader::FillBuffer() {
  window_ = file_.data() + next_;
  count_ = std::min(kBufferSize, file_.size() - next_);
  next_ += count_;
  index_ = 0;
  atEnd_ = count_ == 0;
}

void ObjectReader::PastEnd() const {
  throw LinkError{StopKind::Fatal, "trying to read past e-o-f", "", filePos_};
}

std::uint32_t ObjectReader::ReadLong() {
  std::uint32_t low = ReadWord();
  return low | (static_cast<std::uint32_t>(ReadWord()) << 16);
}

void ObjectReader::ReadBytes(std::uint8_t* destination, std::size_t n) {
  while (n > 0) {
    if (atEnd_) PastEnd();
    std::size_t take = std::min(n, count_ - index_);
    std::memcpy(destination, window_ + index_, take);
    destination += take;
    n -= take;
    index_ += take;
    filePos_ = static_cast<std::uint16_t>(filePos_ + take);
    if (index_ == count_) FillBuffer();
  }
}

const std::uint8_t* ObjectReader::ReadBlock(std::size_t n) {
  // The file is in memory: the buffer's bytes and those after it lie together.
  const std::uint8_t* block = window_ + index_;
  std::size_t take = std::min(n, count_ - index_);
  index_ += take;
  filePos_ = static_cast<std::uint16_t>(filePos_ + take);
  if (take < n) {
    std::size_t rest = n - take;
    if (file_.size() - next_ < rest) PastEnd();
    next_ += rest;
    filePos_ = static_cast<std::uint16_t>(filePos_ + rest);
  }
  if (index_ == count_) FillBuffer();
  return block;
}

std::uint32_t ObjectReader::ReadNameInto(std::string& pool) {
  const std::size_t start = pool.size();
  // The whole name in the buffer, with room to spare: no refill on the way.
  if (index_ + kNameSize + 1 < count_) {
    const std::uint8_t* from = window_ + index_;
    const void* nul = std::memchr(from, 0, kNameSize);
    if (nul != nullptr) {
      auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - from);
      index_ += length + 1;
      filePos_ = static_cast<std::uint16_t>(filePos_ + length + 1);
      if (length == 0) return kNoName;
      pool.append(reinterpret_cast<const char*>(from), length + 1);  // with its NUL
      return static_cast<std::uint32_t>(start);
    }
  }
  std::string name = ReadName();
  if (name.empty()) return kNoName;
  pool.append(name);
  pool.push_back('\0');
  return static_cast<std::uint32_t>(start);
}

void ObjectReader::SkipToZeroWord() {
  for (;;) {
    if (index_ + 2 < count_) {
      // Scan the buffered words without refilling, eight at a time while
      // they lie well inside the buffer.
      std::size_t i = index_;
#ifdef __SSE2__
      const __m128i zero = _mm_setzero_si128();
      while (i + 16 + 2 < count_) {
        __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window_ + i));
        auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(words, zero)));
        if (zeros != 0) {
          i += static_cast<std::size_t>(std::countr_zero(zeros));  // two mask bits per word
          break;
        }
        i += 16;
      }
#endif
      while (i + 2 < count_ && (window_[i] | window_[i + 1]) != 0) i += 2;
      filePos_ = static_cast<std::uint16_t>(filePos_ + (i - index_));
      index_ = i;
      if (i + 2 < count_) {  // at the zero word
        index_ += 2;
        filePos_ = static_cast<std::uint16_t>(filePos_ + 2);
        return;
      }
    }
    if (ReadWord() == 0) return;
  }
}

std::string ObjectReader::ReadName() {
  std::string name;
  for (;;) {
    std::uint8_t c = ReadByte();
    if (c == 0) return name;
    name += static_cast<char>(c);
    if (name.size() == kNameSize) break;
  }
  while (ReadByte() != 0) {
  }
  return name;
}

}  // namespace tarvik
