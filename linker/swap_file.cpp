#include "linker/swap_file.h"

#include <unistd.h>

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
  cache_.Open(m2::File::Create(hostPath_), kCacheSize);
  if (!cache_.file().IsOpen()) return false;
  end_ = 0;
  termProcInstalled_ = m2::InstallTermProc(RemoveOnBreak, this);
  return true;
}

void SwapFile::RemoveOnBreak(void* self) noexcept {
  auto* swap = static_cast<SwapFile*>(self);
  int fd = swap->cache_.file().Release();
  if (fd >= 0) {
    ::close(fd);
    ::unlink(swap->hostPath_.c_str());
  }
}

void SwapFile::Remove() {
  if (!cache_.file().IsOpen()) return;
  cache_.Close();
  ::unlink(hostPath_.c_str());
  Abandon();
}

void SwapFile::Abandon() {
  packer_.Abandon();
  cache_.Close();
  if (termProcInstalled_) m2::RemoveTermProc(RemoveOnBreak, this);
  termProcInstalled_ = false;
}

std::uint32_t SwapFile::Append(std::size_t size) {
  const auto position = static_cast<std::uint32_t>(end_);
  end_ += static_cast<std::int64_t>(size);
  WriteAt(position, size);  // a failure shows in UnwrittenFrom
  return position;
}

SwapFile::ReadResult SwapFile::ReadAt(std::uint32_t position, std::size_t size) {
  if (size <= kCacheSize) {
    if (const std::uint8_t* bytes = cache_.Fetch(position, size)) {
      if (size > 0) std::memcpy(buffer_.data(), bytes, size);
      return ReadResult::kDone;
    }
    if (cache_.WriteFailed()) return ReadResult::kWriteFailed;
  } else if (!cache_.Forget()) {
    return ReadResult::kWriteFailed;
  }
  // The image alone, as reading it without the cache would.
  return cache_.file().ReadAt(position, buffer_.data(), size) == static_cast<std::ptrdiff_t>(size)
             ? ReadResult::kDone
             : ReadResult::kReadFailed;
}

bool SwapFile::WriteAt(std::uint32_t position, std::size_t size) {
  return packer_.Writer(cache_).Write(position, buffer_.data(), size);
}

}  // namespace tarvik
