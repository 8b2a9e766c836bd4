#include "profiler/pc/keyboard.h"

#include <algorithm>
#include <cstring>

namespace m2::pc {

bool StringKeySource::MakeKeyReady() {
  while (!decoder_.HasKey() && fed_ < text_.size()) decoder_.Feed(static_cast<std::uint8_t>(text_[fed_++]));
  // The end of the text is the end of the input: a sequence cut short is
  // taken as it was typed.
  if (!decoder_.HasKey()) decoder_.Finish();
  return decoder_.HasKey();
}

std::optional<Key> StringKeySource::ReadKey() {
  if (!MakeKeyReady()) return std::nullopt;
  Key key = decoder_.NextKey();
  if (decoder_.Idle()) keyStart_ = fed_;
  return key;
}

std::size_t StringKeySource::ReadBytes(std::uint8_t* to, std::size_t count) {
  std::size_t n = std::min(count, text_.size() - keyStart_);
  if (n > 0) std::memcpy(to, text_.data() + keyStart_, n);
  keyStart_ += n;
  fed_ = keyStart_;
  decoder_ = KeyDecoder();
  return n;
}

}  // namespace m2::pc
