#include "linker/swap_file.h"

#include <unistd.h>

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
  if (termProcInstalled_) m2::RemoveTermProc(RemoveOnBreak, this);
  termProcInstalled_ = false;
}

std::int64_t SwapFile::Append(std::size_t size) {
  std::int64_t position = end_;
  if (!file_.WriteAllAt(static_cast<std::uint64_t>(position), buffer_.data(), size)) return -1;
  end_ += static_cast<std::int64_t>(size);
  return position;
}

bool SwapFile::ReadAt(std::uint32_t position, std::size_t size) {
  return file_.ReadAt(position, buffer_.data(), size) == static_cast<std::ptrdiff_t>(size);
}

bool SwapFile::WriteAt(std::uint32_t position, std::size_t size) {
  return file_.WriteAllAt(position, buffer_.data(), size);
}

}  // namespace tarvik
