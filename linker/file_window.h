// A window over part of a file, through which the phases that walk a file in
// order read and write many small pieces with one system call each way. The
// window holds bytes [position, position + fill) of the file as they are, or,
// for the part that was written into it, as they are to be: that part goes
// to the file when the window moves on, or at Flush.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/files.h"

namespace tarvik {

class FileWindow {
 public:
  // Takes the file; the window takes `size` bytes of memory once it is used,
  // more for a larger piece fetched.
  void Open(m2::File file, std::size_t size);
  // Opens a second window over the file of `owner`, which keeps the file:
  // one window can read ahead while the other writes behind it.
  void Share(FileWindow& owner, std::size_t size);
  // Closes the file (a shared window only lets go of it); what was not
  // written yet is given up.
  void Close();
  m2::File& file() { return owner_ != nullptr ? owner_->file_ : file_; }

  // Writes `size` bytes at `position` into the window; they go to the file
  // when the window moves on, or at Flush. Bytes that run past the window's
  // end go into the next window, which starts right there: a file written
  // from start to end goes out in whole windows, at multiples of the
  // window's size, which the system keeps in large pages. False when bytes
  // held back until now could not be written.
  bool Write(std::uint64_t position, const void* source, std::size_t size);
  // The bytes [position, position + size), valid until the next call.
  // nullptr when they cannot be read, or bytes held back could not be
  // written (WriteFailed).
  const std::uint8_t* Fetch(std::uint64_t position, std::size_t size);
  // Writes what waits in the window; false when that failed (true when
  // nothing waited). After a failed write every Write and Fetch fails too.
  bool Flush();
  bool WriteFailed() const { return writeFailed_; }
  // Where the file's bytes as written into the window stop being in the
  // file: the first byte that waits in the window, or that a failed write
  // could not write; UINT64_MAX when nothing waits or failed.
  std::uint64_t UnwrittenFrom() const;
  // Writes what waits and holds nothing more; Release also gives the
  // memory back until the window is used again. A failed write shows on the
  // next Write or Fetch.
  bool Forget();
  void Release();

 private:
  void MakeRoom(std::size_t size);

  m2::File file_;
  FileWindow* owner_ = nullptr;  // of the file, for a shared window
  std::vector<std::uint8_t> bytes_;
  std::size_t size_ = 0;  // what the window takes when in use
  std::uint64_t position_ = 0;
  std::size_t fill_ = 0;
  std::size_t dirtyFrom_ = 0, dirtyTo_ = 0;  // the part written into it, empty when equal
  bool writeFailed_ = false;
  std::uint64_t failedAt_ = 0;  // after a failed write
};

// A pass that visits the records of a file in the order they lie in it,
// one behind the other, and rewrites some of them smaller, can pack them
// from the start of the file, so that the passes after it read and write
// fewer bytes. The packed records go out through a window of their own,
// behind the window that reads ahead. Between Begin and Finish each record
// visited either moves to Pack(size), or stays (Keep) and what follows goes
// behind it.
class FilePacker {
 public:
  void Begin(FileWindow& reader, std::size_t windowSize) {
    window_.Share(reader, windowSize);
    active_ = true;
    end_ = 0;
  }
  bool Active() const { return active_; }
  FileWindow& window() { return window_; }
  const FileWindow& window() const { return window_; }
  // The window that writes, beside `reader`: the packing one while packing.
  FileWindow& Writer(FileWindow& reader) { return active_ ? window_ : reader; }
  // Whether a write through either window failed.
  bool WriteFailed(const FileWindow& reader) const { return reader.WriteFailed() || window_.WriteFailed(); }
  std::uint64_t End() const { return end_; }
  std::uint64_t Pack(std::size_t size) {
    const std::uint64_t position = end_;
    end_ += size;
    return position;
  }
  void Keep(std::uint64_t position, std::size_t room) { end_ = std::max<std::uint64_t>(end_, position + room); }
  // Writes the packed records; false when that failed. What the reading
  // window held is forgotten: the packed records lie over it.
  bool Finish(FileWindow& reader) {
    active_ = false;
    const bool written = window_.Flush();
    window_.Close();
    return reader.Forget() && written;
  }
  void Abandon() {
    active_ = false;
    window_.Close();
  }

 private:
  FileWindow window_;
  bool active_ = false;
  std::uint64_t end_ = 0;
};

}  // namespace tarvik
