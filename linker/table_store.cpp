#include "linker/table_store.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

bool TableStore::Create(const std::string& hostPathInDirectory) {
  file_ = m2::File::CreateUnnamed(hostPathInDirectory, "TARVIK.");
  end_ = 0;
  window_.assign(kWindowSize, 0);
  windowPos_ = 0;
  windowFill_ = 0;
  dirty_ = false;
  return file_.IsOpen();
}

void TableStore::Close() {
  file_.Close();
  std::vector<std::uint8_t>().swap(window_);
}

bool TableStore::Flush() {
  if (!dirty_) return true;
  dirty_ = false;
  writeFailed_ = !file_.WriteAllAt(windowPos_, window_.data(), windowFill_);
  return !writeFailed_;
}

std::int64_t TableStore::Append(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t position = end_;
  if (!Write(position, bytes, size)) return -1;
  return static_cast<std::int64_t>(position);
}

bool TableStore::Write(std::uint64_t position, const std::uint8_t* bytes, std::size_t size) {
  end_ = std::max(end_, position + size);
  // Inside the window, or right behind what it holds: the window takes it.
  if (position >= windowPos_ && position <= windowPos_ + windowFill_ && position + size <= windowPos_ + kWindowSize) {
    std::memcpy(window_.data() + (position - windowPos_), bytes, size);
    windowFill_ = std::max<std::size_t>(windowFill_, position + size - windowPos_);
    dirty_ = true;
    return true;
  }
  if (!Flush()) return false;
  if (size > kWindowSize) {
    windowFill_ = 0;
    writeFailed_ = !file_.WriteAllAt(position, bytes, size);
    return !writeFailed_;
  }
  // A new window starts with these bytes; what follows them is read in
  // only when it is needed.
  windowPos_ = position;
  std::memcpy(window_.data(), bytes, size);
  windowFill_ = size;
  dirty_ = true;
  return true;
}

bool TableStore::Read(std::uint64_t position, std::uint8_t* bytes, std::size_t size) {
  if (!InWindow(position, size)) {
    if (!Flush()) return false;
    windowFill_ = 0;
    if (size > kWindowSize)
      return file_.ReadAt(position, bytes, size) == static_cast<std::ptrdiff_t>(size);
    std::ptrdiff_t got = file_.ReadAt(position, window_.data(), kWindowSize);
    if (got < static_cast<std::ptrdiff_t>(size)) return false;
    windowPos_ = position;
    windowFill_ = static_cast<std::size_t>(got);
  }
  std::memcpy(bytes, window_.data() + (position - windowPos_), size);
  return true;
}

}  // namespace tarvik
