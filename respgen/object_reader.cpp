#include "respgen/object_reader.h"

#include <algorithm>
#include <cstring>

#include "respgen/stop.h"

namespace pellund {

std::ptrdiff_t FileSource::ReadBlock(std::uint8_t* destination, std::size_t size) {
  return file_.Read(destination, size);
}

std::ptrdiff_t MemorySource::ReadBlock(std::uint8_t* destination, std::size_t size) {
  std::size_t n = std::min(size, bytes_.size() - next_);
  if (n > 0) std::memcpy(destination, bytes_.data() + next_, n);
  next_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

void ObjectReader::Open(std::unique_ptr<ObjectSource> source, std::string path) {
  source_ = std::move(source);
  path_ = std::move(path);
  FillBuffer();
}

void ObjectReader::Close() {
  source_.reset();
  position_ = count_ = 0;
  atEnd_ = true;
}

void ObjectReader::FillBuffer() {
  std::ptrdiff_t n = source_ ? source_->ReadBlock(buffer_.data(), buffer_.size()) : 0;
  // A failed read is not the end of the file: taking it as one would drop
  // the imports that follow without a word.
  if (n < 0) throw PellundStop{StopReason::CannotRead, path_};
  count_ = static_cast<std::size_t>(n);
  atEnd_ = count_ == 0;
  position_ = 0;
}

std::uint8_t ObjectReader::ReadByte() {
  if (atEnd_) throw PellundStop{StopReason::PastEndOfFile, {}};
  std::uint8_t b = buffer_[position_++];
  if (position_ >= count_) FillBuffer();
  return b;
}

std::uint16_t ObjectReader::ReadWord() {
  std::uint8_t low = ReadByte();
  // A word whose first byte is the file's last is cut off: ReadByte stops.
  std::uint8_t high = ReadByte();
  return static_cast<std::uint16_t>(low | (high << 8));
}

void ObjectReader::SkipBytes(std::size_t n) {
  while (n > 0) {
    if (atEnd_) throw PellundStop{StopReason::PastEndOfFile, {}};
    std::size_t step = std::min(n, count_ - position_);
    position_ += step;
    n -= step;
    // Refilled as soon as it is used up, as in ReadByte.
    if (position_ >= count_) FillBuffer();
  }
}

}  // namespace pellund
