// The swap file: the code images of all modules one after the other, with
// one module's image in memory at a time in the 65532-byte swap buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"
#include "linker/file_window.h"

namespace tarvik {

class SwapFile {
 public:
  static constexpr std::size_t kBufferSize = 0xFFFC;

  ~SwapFile();

  // Creates (or empties) the file, once no other link uses it (a link
  // waits for another one's swap file). False when it cannot be created.
  bool Create(const std::string& swapName);
  // Closes and deletes the file.
  void Remove();
  // Forgets the file without deleting it (the stops that leave it behind).
  void Abandon();

  std::uint8_t* buffer() { return buffer_.data(); }
  const std::string& hostPath() const { return hostPath_; }

  // Appends `size` bytes of the buffer behind the images in the file and
  // returns their position. Images already in the file are rewritten in
  // place (WriteAt), never extended. While loading, the images go to the
  // file through the cache too, many with one write: the file then takes
  // them in large pieces, which makes every later pass over it cheaper. The
  // caller learns from UnwrittenFrom which of them are in the file.
  std::uint32_t Append(std::size_t size);
  // The first byte appended or written that is not in the file yet, or that
  // a failed write could not write (WriteFailed); UINT64_MAX when all are.
  std::uint64_t UnwrittenFrom() const { return std::min(cache_.UnwrittenFrom(), packer_.window().UnwrittenFrom()); }
  bool WriteFailed() const { return packer_.WriteFailed(cache_); }

  // After loading, each phase walks the images in the order of the file. A
  // cache of the file (kCacheSize bytes) then serves the images of many
  // modules with one system call each way. A read that fails is made again
  // for the image alone, so that it fails where reading that image fails;
  // an image written waits in the cache until the cache moves on, or until
  // EndPhase, which writes it and forgets the cache. What waits must be
  // written before anything else is reported (Flush).
  static constexpr std::size_t kCacheSize = 0x8000;
  enum class ReadResult { kDone, kReadFailed, kWriteFailed };
  // `size` bytes at `position` into the buffer. kWriteFailed: what waited
  // in the cache could not be written.
  ReadResult ReadAt(std::uint32_t position, std::size_t size);
  // `size` bytes of the buffer to `position`; false when a write failed.
  bool WriteAt(std::uint32_t position, std::size_t size);
  bool Flush() {
    const bool cacheWritten = cache_.Flush();
    return packer_.window().Flush() && cacheWritten;
  }
  bool EndPhase() { return cache_.Forget(); }

  // The pass that removes procedures packs the images it shrinks
  // (FilePacker), behind the cache, which reads ahead.
  void BeginPacking() { packer_.Begin(cache_, kCacheSize); }
  FilePacker& packer() { return packer_; }
  bool EndPacking() { return packer_.Finish(cache_); }

 private:
  static void RemoveOnBreak(void* self) noexcept;
  m2::File OpenOwnFile();
  int TakeOver(m2::File& file);

  FileWindow cache_;  // over the file, which it holds
  FilePacker packer_;
  std::string hostPath_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t end_ = 0;  // the file's size: images are appended there
  bool termProcInstalled_ = false;
  int descriptor_ = -1;  // the file this link owns and removes, -1 once gone
};

}  // namespace tarvik
