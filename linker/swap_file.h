// The swap file: the code images of all modules one after the other, with
// one module's image in memory at a time in the 65532-byte swap buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"

namespace tarvik {

class SwapFile {
 public:
  static constexpr std::size_t kBufferSize = 0xFFFC;

  ~SwapFile();

  // Creates (or empties) the file. False when it cannot be created.
  bool Create(const std::string& swapName);
  bool IsOpen() const { return file_.IsOpen(); }
  // Closes and deletes the file.
  void Remove();
  // Forgets the file without deleting it (the stops that leave it behind).
  void Abandon();

  std::uint8_t* buffer() { return buffer_.data(); }
  const std::string& hostPath() const { return hostPath_; }

  // Appends `size` bytes of the buffer; returns the position, or -1. Images
  // already in the file are rewritten in place (WriteAt), never extended.
  std::int64_t Append(std::size_t size);
  bool ReadAt(std::uint32_t position, std::size_t size);
  bool WriteAt(std::uint32_t position, std::size_t size);

 private:
  static void RemoveOnBreak(void* self) noexcept;

  m2::File file_;
  std::string hostPath_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t end_ = 0;  // the file's size: images are appended there
  bool termProcInstalled_ = false;
};

}  // namespace tarvik
