// With the swap file in use, the modules' tables (procedures, names, line
// numbers, fix lists) wait between the phases that use them in a file without
// a name next to the swap file, so that only one module's tables are in
// memory at a time. The phases visit the modules in the order their tables
// were stored, so one window of the file, read and written whole, serves
// many modules with one system call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"

namespace tarvik {

class TableStore {
 public:
  static constexpr std::size_t kWindowSize = 0x10000;

  // Creates the file in the directory of the file named; false when it
  // cannot be created.
  bool Create(const std::string& hostPathInDirectory);
  void Close();

  // Adds bytes behind everything stored; returns their position, or -1.
  std::int64_t Append(const std::uint8_t* bytes, std::size_t size);
  bool Write(std::uint64_t position, const std::uint8_t* bytes, std::size_t size);
  bool Read(std::uint64_t position, std::uint8_t* bytes, std::size_t size);
  // Whether the last failure was a write (of bytes held back until then).
  bool WriteFailed() const { return writeFailed_; }

 private:
  bool Flush();
  bool InWindow(std::uint64_t position, std::size_t size) const {
    return position >= windowPos_ && position + size <= windowPos_ + windowFill_;
  }

  m2::File file_;
  std::uint64_t end_ = 0;  // what has been stored, whether or not written yet
  // Bytes [windowPos_, windowPos_ + windowFill_) of the file as they are
  // (or, when dirty, are to be).
  std::vector<std::uint8_t> window_;
  std::uint64_t windowPos_ = 0;
  std::size_t windowFill_ = 0;
  bool dirty_ = false;
  bool writeFailed_ = false;
};

}  // namespace tarvik
