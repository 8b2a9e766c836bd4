/*
 * Keeps one buffer per window that mirrors a stretch of the file. Write fills the buffer and marks
 * the span it wrote, Fetch serves reads from it or refills it, and Flush sends the marked span out
 * with one WriteAt. Every move of the window flushes first, so after a failed write every later
 * Write and Fetch fails. A shared window reaches its owner's file through file(), so the owner
 * must stay open while the shared window is in use.
 */
#include "linker/file_window.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

void FileWindow::Open(m2::File file, std::size_t size) {
  file_ = std::move(file);
  owner_ = nullptr;
  size_ = size;
  std::vector<std::uint8_t>().swap(bytes_);
  position_ = 0;
  fill_ = 0;
  dirtyFrom_ = dirtyTo_ = 0;
  writeFailed_ = false;
}

void FileWindow::Share(FileWindow& owner, std::size_t size) {
  Open(m2::File(), size);
  owner_ = &owner;
}

void FileWindow::Close() {
  file_ = m2::File();
  owner_ = nullptr;
  std::vector<std::uint8_t>().swap(bytes_);
  position_ = 0;
  fill_ = 0;
  dirtyFrom_ = dirtyTo_ = 0;
}

void FileWindow::MakeRoom(std::size_t size) {
  const std::size_t room = std::max(size, size_);
  if (bytes_.size() < room) bytes_.resize(room);
}

bool FileWindow::Flush() {
  if (dirtyFrom_ == dirtyTo_) return true;
  const std::uint64_t from = position_ + dirtyFrom_;
  const std::size_t size = dirtyTo_ - dirtyFrom_;
  const std::size_t written = file().WriteAt(from, bytes_.data() + dirtyFrom_, size);
  writeFailed_ = written < size;
  if (writeFailed_) failedAt_ = from + written;
  dirtyFrom_ = dirtyTo_ = 0;
  // After a short write the held bytes no longer match the file, so fill_ is set to 0 to keep
  // Fetch from serving them.
  if (writeFailed_) fill_ = 0;
  return !writeFailed_;
}

std::uint64_t FileWindow::UnwrittenFrom() const {
  if (writeFailed_) return failedAt_;
  return dirtyFrom_ == dirtyTo_ ? UINT64_MAX : position_ + dirtyFrom_;
}

bool FileWindow::Forget() {
  const bool written = Flush();
  fill_ = 0;
  return written;
}

void FileWindow::Release() {
  Forget();
  std::vector<std::uint8_t>().swap(bytes_);
  position_ = 0;
}

bool FileWindow::Write(std::uint64_t position, const void* source, std::size_t size) {
  if (writeFailed_) return false;
  if (bytes_.empty()) MakeRoom(0);
  const auto* from = static_cast<const std::uint8_t*>(source);
  while (size > 0) {
    // Inside what the window holds, or right behind it, as far as its room
    // goes; else a new window starts here.
    if (position < position_ || position > position_ + fill_ || position >= position_ + bytes_.size()) {
      // For example, with a 4096-byte window at 0 holding 4096 bytes, a write at 4096 fails the
      // room test and starts a new window at 4096.
      if (!Flush()) return false;
      position_ = position;
      fill_ = 0;
    }
    const auto at = static_cast<std::size_t>(position - position_);
    const std::size_t count = std::min(size, bytes_.size() - at);
    std::memcpy(bytes_.data() + at, from, count);
    fill_ = std::max(fill_, at + count);
    if (dirtyFrom_ == dirtyTo_) {
      dirtyFrom_ = at;
      dirtyTo_ = at + count;
    } else {
      // The joined span can cover bytes between two writes that the window holds unchanged;
      // flushing writes them back as they already are.
      dirtyFrom_ = std::min(dirtyFrom_, at);
      dirtyTo_ = std::max(dirtyTo_, at + count);
    }
    position += count;
    from += count;
    size -= count;
  }
  return true;
}

const std::uint8_t* FileWindow::Fetch(std::uint64_t position, std::size_t size) {
  if (writeFailed_) return nullptr;
  if (bytes_.empty()) MakeRoom(size);
  if (position < position_ || position + size > position_ + fill_) {
    if (!Flush()) return nullptr;
    fill_ = 0;
    MakeRoom(size);
    std::ptrdiff_t got = file().ReadAt(position, bytes_.data(), bytes_.size());
    // A short read leaves fill_ at 0, so the next call reads again. Bytes read beyond `size` are
    // kept for later fetches.
    if (got < static_cast<std::ptrdiff_t>(size)) return nullptr;
    position_ = position;
    fill_ = static_cast<std::size_t>(got);
  }
  return bytes_.data() + (position - position_);
}

}  // namespace tarvik
