#include "linker/swap_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/hostfs.h"
#include "common/termination.h"

namespace tarvik {

SwapFile::~SwapFile() {
  if (termProcInstalled_) m2::RemoveTermProc(RemoveOnBreak, this);
}

bool SwapFile::Create(const std::string& swapName) {
  buffer_.assign(kBufferSize, 0);
  hostPath_ = m2::ResolveForCreate(swapName);
  // A link stopped by Ctrl-C leaves no swap file behind, even one stopped
  // the moment the file appears.
  m2::BreakSignalsHeld held;
  file_ = m2::File::Create(hostPath_);
  if (!file_.IsOpen()) return false;
  end_ = 0;
  termProcInstalled_ = m2::InstallTermProc(RemoveOnBreak, this);
  return true;
}

void SwapFile::RemoveOnBreak(void* self) noexcept {
  auto* swap = static_cast<SwapFile*>(self);
  int fd = swap->file_.Release();
  if (fd >= 0) {
    ::close(fd);
    ::unlink(swap->hostPath_.c_str());
  }
}

void SwapFile::Remove() {
  if (!file_.IsOpen()) return;
  file_.Close();
  ::unlink(hostPath_.c_str());
  Abandon();
}

void SwapFile::Abandon() {
  file_.Close();
  ForgetCache();
  if (termProcInstalled_) m2::RemoveTermProc(RemoveOnBreak, this);
  termProcInstalled_ = false;
}

std::int64_t SwapFile::Append(std::size_t size) {
  std::int64_t position = end_;
  if (!file_.WriteAllAt(static_cast<std::uint64_t>(position), buffer_.data(), size)) return -1;
  end_ += static_cast<std::int64_t>(size);
  return position;
}

SwapFile::ReadResult SwapFile::ReadAt(std::uint32_t position, std::size_t size) {
  if (position >= cachePos_ && position + size <= cachePos_ + cacheFill_) {
    if (size > 0) std::memcpy(buffer_.data(), cache_.data() + (position - cachePos_), size);
    return ReadResult::kDone;
  }
  if (!Flush()) return ReadResult::kWriteFailed;
  if (size <= kCacheSize) {
    if (cache_.empty()) cache_.resize(kCacheSize);
    std::ptrdiff_t got = file_.ReadAt(position, cache_.data(), kCacheSize);
    if (got >= static_cast<std::ptrdiff_t>(size)) {
      cachePos_ = position;
      cacheFill_ = static_cast<std::size_t>(got);
      if (size > 0) std::memcpy(buffer_.data(), cache_.data(), size);
      return ReadResult::kDone;
    }
  }
  cacheFill_ = 0;
  return file_.ReadAt(position, buffer_.data(), size) == static_cast<std::ptrdiff_t>(size) ? ReadResult::kDone
                                                                                          : ReadResult::kReadFailed;
}

bool SwapFile::WriteAt(std::uint32_t position, std::size_t size) {
  if (size == 0) return true;
  const std::uint64_t end = std::uint64_t{position} + size;
  // Inside what the cache holds, or right behind it, within its room.
  if (!cache_.empty() && position >= cachePos_ && position <= cachePos_ + cacheFill_ &&
      end <= cachePos_ + cache_.size()) {
    const auto from = static_cast<std::size_t>(position - cachePos_), to = static_cast<std::size_t>(end - cachePos_);
    std::memcpy(cache_.data() + from, buffer_.data(), size);
    cacheFill_ = std::max(cacheFill_, to);
    if (dirtyFrom_ == dirtyTo_) {
      dirtyFrom_ = from;
      dirtyTo_ = to;
    } else {
      dirtyFrom_ = std::min(dirtyFrom_, from);
      dirtyTo_ = std::max(dirtyTo_, to);
    }
    return true;
  }
  if (!Flush()) return false;
  if (size <= kCacheSize) {
    if (cache_.empty()) cache_.resize(kCacheSize);
    cachePos_ = position;
    cacheFill_ = size;
    std::memcpy(cache_.data(), buffer_.data(), size);
    dirtyFrom_ = 0;
    dirtyTo_ = size;
    return true;
  }
  cacheFill_ = 0;
  return file_.WriteAllAt(position, buffer_.data(), size);
}

bool SwapFile::Flush() {
  if (dirtyFrom_ == dirtyTo_) return true;
  const bool written = file_.WriteAllAt(cachePos_ + dirtyFrom_, cache_.data() + dirtyFrom_, dirtyTo_ - dirtyFrom_);
  dirtyFrom_ = dirtyTo_ = 0;
  if (!written) cacheFill_ = 0;
  return written;
}

bool SwapFile::EndPhase() {
  const bool written = Flush();
  cacheFill_ = 0;
  return written;
}

void SwapFile::ForgetCache() {
  std::vector<std::uint8_t>().swap(cache_);
  cachePos_ = 0;
  cacheFill_ = 0;
  dirtyFrom_ = dirtyTo_ = 0;
}

}  // namespace tarvik
