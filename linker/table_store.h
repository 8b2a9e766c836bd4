// With the swap file in use, the modules' tables (procedures, names, line
// numbers, fix lists) wait between the phases that use them in a file without
// a name next to the swap file, so that only one module's tables are in
// memory at a time. The phases visit the modules in the order their tables
// were stored, so one window of the file serves many modules with one system
// call; the tables are taken from the window and put into it directly.
#pragma once

#include <cstdint>
#include <string>

#include "linker/file_window.h"

namespace tarvik {

class TableStore {
 public:
  static constexpr std::size_t kWindowSize = 0x10000;

  // Creates the file in the directory of the file named, read and written
  // through a window of `windowSize` bytes; false when it cannot be created.
  bool Create(const std::string& hostPathInDirectory, std::size_t windowSize = kWindowSize);
  // Closes the file (which takes it away) and gives the window's memory back.
  void Close() {
    packer_.Abandon();
    window_.Close();
  }
  // Writes what the window holds and gives its memory back until the store
  // is used again. A failed write shows on the next Write or Fetch.
  void ReleaseWindow() { window_.Release(); }

  // The position of `size` new bytes behind everything stored so far.
  std::uint64_t Reserve(std::size_t size) {
    std::uint64_t position = end_;
    end_ += size;
    return position;
  }
  // Writes `size` bytes at `position`: they go to the file later. False
  // when bytes held back until now could not be written.
  bool Write(std::uint64_t position, const void* source, std::size_t size) {
    return packer_.Writer(window_).Write(position, source, size);
  }

  // The pass that removes procedures packs the records it shrinks
  // (FilePacker); the packed records go out through a window half the size
  // of the reading one.
  void BeginPacking() { packer_.Begin(window_, kWindowSize / 2); }
  FilePacker& packer() { return packer_; }
  bool EndPacking() { return packer_.Finish(window_); }
  // The bytes [position, position + size) as stored, valid until the next
  // call. nullptr when they cannot be read (or bytes held back could not be
  // written: WriteFailed).
  const std::uint8_t* Fetch(std::uint64_t position, std::size_t size) { return window_.Fetch(position, size); }
  bool WriteFailed() const { return packer_.WriteFailed(window_); }

 private:
  FileWindow window_;
  FilePacker packer_;
  std::uint64_t end_ = 0;  // what has been stored, whether or not written yet
};

}  // namespace tarvik
