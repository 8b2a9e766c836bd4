// A host file handle with the DOS tools' operations: whole reads and writes
// that retry on interruption, absolute positioning, and close that reports
// the errors a delayed write can still produce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace m2 {

class File {
 public:
  File() = default;
  File(File&& other) noexcept : fd_(other.fd_), readOnlySize_(other.readOnlySize_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  static File OpenRead(const std::string& hostPath);
  // Opens an ordinary file for reading; nothing else (a directory, a device,
  // a pipe, which it does not wait for) is opened.
  static File OpenReadIfOrdinary(const std::string& hostPath);
  // Opens for reading and writing; with `create`, a file that does not exist
  // is created empty (an existing one is not emptied).
  static File OpenReadWrite(const std::string& hostPath, bool create = false);
  // Creates a file without a name in a directory (the name given is that of
  // a file in it): it is gone as soon as it is closed, however the program
  // ends. A name the file has for a moment, where the file system has no
  // unnamed files, starts with `namePrefix`.
  static File CreateUnnamed(const std::string& hostPathInDirectory, const std::string& namePrefix);

  // Takes charge of a descriptor opened elsewhere.
  static File FromDescriptor(int fd) { return File(fd); }

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Reads up to `size` bytes, as many as the file still holds; -1 on error.
  std::ptrdiff_t Read(void* destination, std::size_t size);
  // Writes all bytes or fails.
  bool WriteAll(const void* source, std::size_t size);
  bool Seek(std::uint64_t position);
  // Reads or writes at an absolute position without moving the file's own
  // position: one call where a seek and a transfer would take two.
  std::ptrdiff_t ReadAt(std::uint64_t position, void* destination, std::size_t size);
  bool WriteAllAt(std::uint64_t position, const void* source, std::size_t size);
  // The same, telling how far it got: `size` when every byte was written,
  // else the number written before the failure.
  std::size_t WriteAt(std::uint64_t position, const void* source, std::size_t size);
  std::int64_t Size() const;
  bool Close();
  // Gives up the descriptor without closing it (async-signal-safe).
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  explicit File(int fd, std::int64_t readOnlySize = -1) : fd_(fd), readOnlySize_(readOnlySize) {}
  int fd_ = -1;
  std::int64_t readOnlySize_ = -1;  // taken when a file is opened for reading only
};

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& hostPath, std::string& contents);

}  // namespace m2
