#include "linker/table_store.h"

#include <algorithm>

namespace tarvik {

bool TableStore::Create(const std::string& hostPathInDirectory, std::size_t windowSize) {
  file_ = m2::File::CreateUnnamed(hostPathInDirectory, "TARVIK.");
  end_ = 0;
  windowSize_ = windowSize;
  window_.assign(windowSize, 0);
  windowPos_ = 0;
  windowFill_ = 0;
  dirty_ = false;
  writeFailed_ = false;
  return file_.IsOpen();
}

void TableStore::Close() {
  file_ = m2::File();
  std::vector<std::uint8_t>().swap(window_);
  windowPos_ = 0;
  windowFill_ = 0;
  dirty_ = false;
}

void TableStore::ReleaseWindow() {
  Flush();
  std::vector<std::uint8_t>().swap(window_);
  windowPos_ = 0;
  windowFill_ = 0;
}

bool TableStore::Flush() {
  if (!dirty_) return true;
  dirty_ = false;
  writeFailed_ = !file_.WriteAllAt(windowPos_, window_.data(), windowFill_);
  return !writeFailed_;
}

std::uint64_t TableStore::Reserve(std::size_t size) {
  std::uint64_t position = end_;
  end_ += size;
  return position;
}

std::uint8_t* TableStore::Place(std::uint64_t position, std::size_t size) {
  if (writeFailed_) return nullptr;
  end_ = std::max(end_, position + size);
  // Inside the window, or right behind what it holds: the window takes it.
  if (position >= windowPos_ && position <= windowPos_ + windowFill_ &&
      position + size <= windowPos_ + window_.size()) {
    windowFill_ = std::max<std::size_t>(windowFill_, static_cast<std::size_t>(position + size - windowPos_));
    dirty_ = true;
    return window_.data() + (position - windowPos_);
  }
  // A new window starts with these bytes; what follows them is read in only
  // when it is needed.
  if (!Flush()) return nullptr;
  if (window_.size() < std::max(size, windowSize_)) window_.resize(std::max(size, windowSize_));
  windowPos_ = position;
  windowFill_ = size;
  dirty_ = true;
  return window_.data();
}

const std::uint8_t* TableStore::Fetch(std::uint64_t position, std::size_t size) {
  if (writeFailed_) return nullptr;
  if (position < windowPos_ || position + size > windowPos_ + windowFill_) {
    if (!Flush()) return nullptr;
    windowFill_ = 0;
    if (window_.size() < std::max(size, windowSize_)) window_.resize(std::max(size, windowSize_));
    std::ptrdiff_t got = file_.ReadAt(position, window_.data(), window_.size());
    if (got < static_cast<std::ptrdiff_t>(size)) return nullptr;
    windowPos_ = position;
    windowFill_ = static_cast<std::size_t>(got);
  }
  return window_.data() + (position - windowPos_);
}

}  // namespace tarvik
