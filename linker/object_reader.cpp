#include "linker/object_reader.h"

#include <cstring>

#include "linker/errors.h"
#include "linker/tables.h"

namespace tarvik {

void ObjectReader::Open(m2::File file) {
  file_ = std::move(file);
  filePos_ = 0;
  FillBuffer();
}

void ObjectReader::FillBuffer() {
  std::ptrdiff_t n = file_.Read(buffer_.data(), buffer_.size());
  count_ = n > 0 ? static_cast<std::size_t>(n) : 0;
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
    std::memcpy(destination, buffer_.data() + index_, take);
    destination += take;
    n -= take;
    index_ += take;
    filePos_ = static_cast<std::uint16_t>(filePos_ + take);
    if (index_ == count_) FillBuffer();
  }
}

void ObjectReader::ReadBlock(std::uint8_t* destination, std::size_t n) {
  std::size_t take = std::min(n, count_ - index_);
  std::memcpy(destination, buffer_.data() + index_, take);
  index_ += take;
  filePos_ = static_cast<std::uint16_t>(filePos_ + take);
  if (take < n) {
    std::size_t rest = n - take;
    std::ptrdiff_t got = file_.IsOpen() ? file_.Read(destination + take, rest) : 0;
    if (got < 0 || static_cast<std::size_t>(got) < rest) PastEnd();
    filePos_ = static_cast<std::uint16_t>(filePos_ + rest);
  }
  if (index_ == count_) FillBuffer();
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
