// With the swap file in use, the modules' tables (procedures, names, line
// numbers, fix lists) wait between the phases that use them in a file without
// a name next to the swap file, so that only one module's tables are in
// memory at a time. The phases visit the modules in the order their tables
// were stored, so one window of the file serves many modules with one system
// call; the tables are taken from the window and put into it directly.
#pragma once

#include <algorithm>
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
    packing_ = false;
    packWindow_.Close();
    window_.Close();
  }
  // Writes what the window holds and gives its memory back until the store
  // is used again. A failed write shows on the next Place or Fetch.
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
    return (packing_ ? packWindow_ : window_).Write(position, source, size);
  }

  // A pass that visits the records in the order they lie in the file, one
  // behind the other, can pack those it rewrites smaller from the start of
  // the file: the later passes then read fewer bytes. The records packed go
  // out through a second window, behind the one that reads ahead. Between
  // BeginPacking and EndPacking each record visited either moves to
  // Pack(size), or stays (Keep) and what follows goes behind it.
  void BeginPacking();
  bool Packing() const { return packing_; }
  std::uint64_t PackEnd() const { return packEnd_; }
  std::uint64_t Pack(std::size_t size) {
    const std::uint64_t position = packEnd_;
    packEnd_ += size;
    return position;
  }
  void Keep(std::uint64_t position, std::size_t room) { packEnd_ = std::max<std::uint64_t>(packEnd_, position + room); }
  // Writes the packed records; false when that failed. What the reading
  // window held is forgotten, the packed records now lie over it.
  bool EndPacking();
  // The bytes [position, position + size) as stored, valid until the next
  // call. nullptr when they cannot be read (or bytes held back could not be
  // written: WriteFailed).
  const std::uint8_t* Fetch(std::uint64_t position, std::size_t size) { return window_.Fetch(position, size); }
  bool WriteFailed() const { return window_.WriteFailed() || packWindow_.WriteFailed(); }

 private:
  FileWindow window_;
  FileWindow packWindow_;
  bool packing_ = false;
  std::uint64_t packEnd_ = 0;
  std::uint64_t end_ = 0;  // what has been stored, whether or not written yet
};

}  // namespace tarvik
