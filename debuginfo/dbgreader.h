// Sequential reading of a debug information file, shared by the map
// converter and the profiler. The primitives keep the end-of-file rules of
// the DOS readers exactly, because which message a truncated file gives
// depends on them:
//   - a read that gets no byte at all sets the end-of-file flag and leaves
//     the destination unchanged, without a message;
//   - a read that gets some but fewer bytes than asked is "bad read";
//   - any read after the flag is set is "trying to read past e-o-f".
// A fault travels as a DbgReadError; each program turns it into its own stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/files.h"

namespace m2::dbg {

enum class DbgFault {
  PastEndOfFile,      // a read after the end-of-file flag was set
  BadRead,            // the file ended inside a multi-byte read, or the host read failed
  NameSpaceOverflow,  // a name did not fit in the name pool
};

// The words both programs report for a fault.
const char* DbgFaultText(DbgFault fault);

class DbgReadError : public std::exception {
 public:
  explicit DbgReadError(DbgFault fault) : fault_(fault) {}
  DbgFault fault() const { return fault_; }
  const char* what() const noexcept override { return DbgFaultText(fault_); }

 private:
  DbgFault fault_;
};

// Index of a name's first character in a NamePool.
using NameIndex = std::uint16_t;

// NUL-terminated names back to back from index 0. A shared pool keeps equal
// names once, so that two names are equal exactly when their indices are;
// an unshared pool keeps every name it is given.
class NamePool {
 public:
  // `size` is the number of bytes, at most 65536.
  NamePool(std::size_t size, bool shareEqualNames);
  NamePool(const NamePool&) = delete;
  NamePool& operator=(const NamePool&) = delete;

  std::size_t Size() const { return bytes_.size(); }
  std::size_t NextFree() const { return nextFree_; }
  bool SharesEqualNames() const { return shareEqualNames_; }
  // The name at `index`, without its 00H.
  std::string_view Name(NameIndex index) const;

 private:
  friend class DbgReader;

  std::vector<char> bytes_;
  std::size_t nextFree_ = 0;
  bool shareEqualNames_;
  // Every name kept in a shared pool, by its text. Equal names are stored
  // once, so the first name in the pool equal to a new one is the one here.
  std::unordered_map<std::string_view, NameIndex> stored_;
};

class DbgReader {
 public:
  // Reads an opened file from its current position.
  explicit DbgReader(File file);
  // Reads bytes held in memory (they must outlive the reader).
  explicit DbgReader(std::span<const std::uint8_t> bytes);

  bool dbgEof() const { return dbgEof_; }
  // Bytes taken from the file so far.
  std::uint64_t Position() const { return position_; }

  // Reads exactly `n` bytes into `destination`, or none at the end of the
  // file (then dbgEof() is true and the destination is unchanged).
  void ReadDbgBytes(void* destination, std::size_t n);
  // One byte into a key variable, which stays zero-extended.
  void ReadDbgKey(unsigned& key);
  // A little-endian word; unchanged when the file ended before it.
  void ReadDbgWord(std::uint16_t& word);
  // Reads a name byte by byte into the pool's next free bytes, checking for
  // room before every byte (its 00H included). Each byte is read straight
  // into its place in the pool, so at the end of the file the byte already
  // there decides whether the name ends. A shared pool then drops the new
  // copy of a name it already holds and answers the older one.
  NameIndex ReadDbgName(NamePool& pool);

  // Closes the file, if reading one.
  void Close() { file_.Close(); }

 private:
  std::size_t Take(std::uint8_t* destination, std::size_t n);

  File file_;
  std::vector<std::uint8_t> buffer_;
  std::span<const std::uint8_t> data_;  // what is buffered, or all of memory
  std::size_t next_ = 0;                // next unread byte of data_
  bool sourceEnded_ = false;
  std::uint64_t position_ = 0;
  bool dbgEof_ = false;
};

}  // namespace m2::dbg
