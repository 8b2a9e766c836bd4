/*
 * Implements the buffered, end-of-file-aware reading of debug information files and the name pool
 * their names go into. Take is the only path to the source: it refills a 16 KiB buffer from the
 * file, or serves memory handed in at once, and counts every byte taken. ReadDbgBytes turns Take's
 * count into the three end-of-file outcomes, and the key, word and name readers build on it.
 * ReadDbgName writes straight into a NamePool through friendship, so the pool's cursor and its
 * index of shared names change only there.
 */
#include "debuginfo/dbgreader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace m2::dbg {

const char* DbgFaultText(DbgFault fault) {
  switch (fault) {
    case DbgFault::PastEndOfFile: return "trying to read past e-o-f";
    case DbgFault::BadRead: return "bad read";
    case DbgFault::NameSpaceOverflow: return "name space overflow";
  }
  // Reached only for a value outside the enumerators.
  return "bad read";
}

NamePool::NamePool(std::size_t size, bool shareEqualNames) : bytes_(size, '\0'), shareEqualNames_(shareEqualNames) {
  // NameIndex is 16 bits, so 65536 bytes is the largest pool whose every index fits.
  if (size == 0 || size > 65536) throw std::invalid_argument("name pool size");
}

std::string_view NamePool::Name(NameIndex index) const {
  // An index past the pool gives the empty name rather than reading outside it.
  if (index >= bytes_.size()) return {};
  std::string_view rest(bytes_.data() + index, bytes_.size() - index);
  std::size_t nul = rest.find('\0');
  return nul == std::string_view::npos ? rest : rest.substr(0, nul);
}

namespace {
constexpr std::size_t kFileBufferSize = 16384;
}

DbgReader::DbgReader(File file) : file_(std::move(file)), buffer_(kFileBufferSize) {}

// The whole source is already in data_, so Take never touches the default-constructed file.
DbgReader::DbgReader(std::span<const std::uint8_t> bytes) : data_(bytes), sourceEnded_(true) {}

// Takes up to n bytes: fewer only at the end of the source.
std::size_t DbgReader::Take(std::uint8_t* destination, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    // A refill happens only when every buffered byte is used, so a request larger than the buffer
    // is served across several reads.
    if (next_ == data_.size()) {
      if (sourceEnded_) break;
      std::ptrdiff_t got = file_.Read(buffer_.data(), buffer_.size());
      if (got < 0) throw DbgReadError(DbgFault::BadRead);
      if (got == 0) {
        sourceEnded_ = true;
        break;
      }
      data_ = std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(got));
      next_ = 0;
    }
    std::size_t chunk = std::min(n - done, data_.size() - next_);
    std::memcpy(destination + done, data_.data() + next_, chunk);
    next_ += chunk;
    done += chunk;
  }
  position_ += done;
  return done;
}

void DbgReader::ReadDbgBytes(void* destination, std::size_t n) {
  if (dbgEof_) throw DbgReadError(DbgFault::PastEndOfFile);
  // Read into a scratch copy so that a short read leaves the destination as it was.
  std::uint8_t scratch[8];
  std::vector<std::uint8_t> large;
  std::uint8_t* into = scratch;
  if (n > sizeof scratch) {
    large.resize(n);
    into = large.data();
  }
  std::size_t got = Take(into, n);
  // Getting no byte at all sets the flag and returns quietly; the next call then throws
  // PastEndOfFile.
  if (got == 0 && n > 0) {
    dbgEof_ = true;
    return;
  }
  if (got < n) throw DbgReadError(DbgFault::BadRead);
  std::memcpy(destination, into, n);
}

void DbgReader::ReadDbgKey(unsigned& key) {
  // The byte starts as the key's old low byte, so an end-of-file read leaves the key unchanged.
  std::uint8_t byte = static_cast<std::uint8_t>(key & 0xFF);
  ReadDbgBytes(&byte, 1);
  key = byte;
}

void DbgReader::ReadDbgWord(std::uint16_t& word) {
  std::uint8_t bytes[2] = {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
  ReadDbgBytes(bytes, 2);
  word = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

NameIndex DbgReader::ReadDbgName(NamePool& pool) {
  std::size_t result = pool.nextFree_;
  char stored;
  do {
    // Checked before each byte, so a name needing the pool's last byte for its 00H still fits
    // exactly.
    if (pool.nextFree_ >= pool.bytes_.size()) throw DbgReadError(DbgFault::NameSpaceOverflow);
    ReadDbgBytes(&pool.bytes_[pool.nextFree_], 1);
    stored = pool.bytes_[pool.nextFree_];
    ++pool.nextFree_;
  } while (stored != '\0');
  if (!pool.shareEqualNames_) return static_cast<NameIndex>(result);

  // The view points into bytes_, which is never resized, so keys in stored_ stay valid.
  std::string_view name(pool.bytes_.data() + result, pool.nextFree_ - 1 - result);
  auto [found, inserted] = pool.stored_.try_emplace(name, static_cast<NameIndex>(result));
  if (!inserted) {
    // The duplicate's bytes are given back: a pool holding "AB" at 0 and reading "AB" again at 3
    // resets nextFree_ to 3 and answers 0.
    pool.nextFree_ = result;
    result = found->second;
  }
  return static_cast<NameIndex>(result);
}

}  // namespace m2::dbg
