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

void ObjectReader::PastEnd() const { throw LinkError{StopKind::Fatal, "trying to read past e-o-f", "", filePos_}; }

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

const std::uint8_t* ObjectReader::FindZeroWord(const std::uint8_t* from, const std::uint8_t* end) {
  // Eight words at a time while they lie well inside, then one by one.
  const std::uint8_t* p = from;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  while (end - p > 16 + 2) {
    __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(words, zero)));
    if (zeros != 0) return p + std::countr_zero(zeros);  // two mask bits per word
    p += 16;
  }
#endif
  for (; end - p > 2; p += 2)
    if ((p[0] | p[1]) == 0) return p;
  return nullptr;
}

void ObjectReader::SkipToZeroWord() {
  for (;;) {
    if (index_ + 2 < count_) {
      // The buffered words, without refilling; without a zero word among
      // them, up to the last word, which a refill may follow.
      const std::uint8_t* zero = FindZeroWord(window_ + index_, window_ + count_);
      const std::size_t i = zero != nullptr ? static_cast<std::size_t>(zero - window_) + 2
                                            : index_ + ((count_ - index_ - 1) & ~std::size_t{1});
      filePos_ = static_cast<std::uint16_t>(filePos_ + (i - index_));
      index_ = i;
      if (zero != nullptr) return;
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
