#include "linker/swap_file.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  m2::File file = OpenOwnFile();
  if (!file.IsOpen()) return false;
  cache_.Open(std::move(file), kCacheSize);
  end_ = 0;
  return true;
}

// The swap file belongs to one link. A second link that would use the same
// file (two links in one folder, or sharing a swap directory) waits until
// the first one is done with it: each takes an exclusive lock on the file
// it opened, and keeps it only if that file is still the one at the name
// once the lock is its own (the link before it removes the file before it
// lets go of it). The lock ends with the process, so nothing stale blocks.
m2::File SwapFile::OpenOwnFile() {
  for (;;) {
    m2::File file;
    {
      // A link stopped by Ctrl-C leaves no swap file behind, even one
      // stopped the moment the file appears.
      m2::BreakSignalsHeld held;
      file = m2::File::OpenReadWrite(hostPath_, /*create=*/true);
      if (!file.IsOpen()) return file;
      if (::flock(file.Descriptor(), LOCK_EX | LOCK_NB) == 0) {
        if (int taken = TakeOver(file); taken != 0) return taken > 0 ? std::move(file) : m2::File();
        continue;
      }
    }
    // Another link has it: wait for it, Ctrl-C still stopping this one.
    int rc;
    do {
      rc = ::flock(file.Descriptor(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return m2::File();
    m2::BreakSignalsHeld held;
    if (int taken = TakeOver(file); taken != 0) return taken > 0 ? std::move(file) : m2::File();
  }
}

// With the lock held: whether the file is still the one at the swap file's
// name; if so it is emptied and the link's own, removed however it ends
// (1). 0: another file has the name now; -1: the file cannot be emptied.
int SwapFile::TakeOver(m2::File& file) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(file.Descriptor(), &opened) != 0 || ::stat(hostPath_.c_str(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    return 0;
  if (::ftruncate(file.Descriptor(), 0) != 0) return -1;
  descriptor_ = file.Descriptor();
  termProcInstalled_ = m2::InstallTermProc(RemoveOnBreak, this);
  return 1;
}

// The name goes before the lock does: a link waiting for the file then
// finds it gone and makes one of its own.
void SwapFile::RemoveOnBreak(void* self) noexcept {
  auto* swap = static_cast<SwapFile*>(self);
  int fd = swap->descriptor_;
  swap->descriptor_ = -1;
  if (fd >= 0) ::unlink(swap->hostPath_.c_str());
}

void SwapFile::Remove() {
  if (!cache_.file().IsOpen()) return;
  {
    m2::BreakSignalsHeld held;
    RemoveOnBreak(this);
  }
  cache_.Close();
  Abandon();
}

void SwapFile::Abandon() {
  packer_.Abandon();
  cache_.Close();
  descriptor_ = -1;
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
