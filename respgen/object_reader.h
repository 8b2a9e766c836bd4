// Reads an OMF object file front to back in blocks of 8192 bytes. One file is
// open at a time; records that are not wanted are skipped inside the buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/files.h"

namespace pellund {

inline constexpr std::size_t kReaderBufferSize = 8192;

// Where the reader's blocks come from.
class ObjectSource {
 public:
  virtual ~ObjectSource() = default;
  // Up to `size` bytes; 0 once everything has been read; -1 on a read error.
  virtual std::ptrdiff_t ReadBlock(std::uint8_t* destination, std::size_t size) = 0;
};

class FileSource : public ObjectSource {
 public:
  explicit FileSource(m2::File file) : file_(std::move(file)) {}
  std::ptrdiff_t ReadBlock(std::uint8_t* destination, std::size_t size) override;

 private:
  m2::File file_;
};

// The bytes of an object file held in memory (the caller keeps them alive).
class MemorySource : public ObjectSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::ptrdiff_t ReadBlock(std::uint8_t* destination, std::size_t size) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

class ObjectReader {
 public:
  // Takes the file (named `path` in messages) and fills the buffer.
  void Open(std::unique_ptr<ObjectSource> source, std::string path);
  void Close();
  bool IsOpen() const { return source_ != nullptr; }

  // Reads the next block; atEnd when it brought no bytes.
  void FillBuffer();
  // The next byte; past the last byte the run stops with "trying to read
  // past e-o-f". The buffer is refilled as soon as it is used up, so atEnd
  // holds exactly when every byte has been taken.
  std::uint8_t ReadByte();
  // Low byte first.
  std::uint16_t ReadWord();
  // Passes `n` bytes without looking at them.
  void SkipBytes(std::size_t n);

  bool atEnd() const { return atEnd_; }

 private:
  std::unique_ptr<ObjectSource> source_;
  std::string path_;
  std::array<std::uint8_t, kReaderBufferSize> buffer_{};
  std::size_t position_ = 0;
  std::size_t count_ = 0;
  bool atEnd_ = true;
};

}  // namespace pellund
