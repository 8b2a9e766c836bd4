/*
 * Wraps a POSIX descriptor in File, opening with close-on-exec and EINTR retries. It offers
 * whole-buffer reads and writes at the current offset or at a position, and caches the size of
 * files opened read-only. ReadFully and WriteFully hold the retry loops, and each method supplies
 * its single system call as a lambda. CreateUnnamed makes a nameless scratch file, and
 * ReadWholeFile reads a file into a string.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/termination.h"

namespace m2 {

File& File::operator=(File&& other) noexcept {
  // The self-check keeps a move into itself from closing its own descriptor; the source is set to
  // -1 so it no longer refers to the descriptor.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    readOnlySize_ = other.readOnlySize_;
    other.fd_ = -1;
  }
  return *this;
}

static int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

File File::OpenRead(const std::string& hostPath) {
  int fd = OpenRetrying(hostPath, O_RDONLY);
  if (fd < 0) return File();
  struct stat st {};
  // Opening a directory read-only succeeds, so it is rejected here; the stat size is kept so Size
  // needs no further call.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return File();
  }
  return File(fd, st.st_size);
}

File File::OpenReadIfOrdinary(const std::string& hostPath) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; anything but a regular
  // file is then refused.
  int fd = OpenRetrying(hostPath, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return File();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return File();
  }
  return File(fd, st.st_size);
}

File File::OpenReadWrite(const std::string& hostPath, bool create) {
  return File(OpenRetrying(hostPath, create ? O_RDWR | O_CREAT : O_RDWR));
}

File File::CreateUnnamed(const std::string& hostPathInDirectory, const std::string& namePrefix) {
  std::string::size_type slash = hostPathInDirectory.rfind('/');
  // For "out/a.exe" the directory is "out/", so prefix "m2" gives the fallback name
  // "out/m2XXXXXX"; with no slash the name is just "m2XXXXXX" in the current directory.
  std::string directory = slash == std::string::npos ? "." : hostPathInDirectory.substr(0, slash + 1);
  int fd = OpenRetrying(directory, O_RDWR | O_TMPFILE | O_EXCL);
  if (fd >= 0) return File(fd);
  // No unnamed files here: a file of a new name, taken away at once, before
  // a break could leave it behind.
  std::string name = (slash == std::string::npos ? std::string() : directory) + namePrefix + "XXXXXX";
  BreakSignalsHeld held;
  do {
    fd = ::mkostemp(name.data(), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return File();
  ::unlink(name.c_str());
  return File(fd);
}

namespace {

// Reads until `size` bytes have come or the file ends, retrying an
// interrupted call; `readSome(to, count, done)` makes one call for the
// `count` bytes still missing after `done`. -1 when nothing could be read.
template <typename ReadSome>
std::ptrdiff_t ReadFully(void* destination, std::size_t size, ReadSome readSome) {
  auto* out = static_cast<unsigned char*>(destination);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = readSome(out + done, size - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error after some bytes arrived still reports those bytes, so -1 means nothing was read
      // at all.
      return done > 0 ? static_cast<std::ptrdiff_t>(done) : -1;
    }
    // End of file stops the loop early: asking 100 bytes of a 60-byte file returns 60.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

// Writes all `size` bytes, retrying an interrupted call; returns how many
// went, fewer than `size` after an error or a write that takes nothing.
template <typename WriteSome>
std::size_t WriteFully(const void* source, std::size_t size, WriteSome writeSome) {
  const auto* in = static_cast<const unsigned char*>(source);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = writeSome(in + done, size - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A write taking no bytes would otherwise repeat forever, so it ends the loop like an error,
    // and the caller sees the shortfall in the count.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

std::ptrdiff_t File::Read(void* destination, std::size_t size) {
  return ReadFully(destination, size,
                   [this](unsigned char* to, std::size_t count, std::size_t) { return ::read(fd_, to, count); });
}

bool File::WriteAll(const void* source, std::size_t size) {
  return WriteFully(source, size, [this](const unsigned char* from, std::size_t count, std::size_t) {
           return ::write(fd_, from, count);
         }) == size;
}

std::ptrdiff_t File::ReadAt(std::uint64_t position, void* destination, std::size_t size) {
  return ReadFully(destination, size, [this, position](unsigned char* to, std::size_t count, std::size_t done) {
    // Offsetting by done makes each retry continue where the last pread stopped, and the file
    // offset never moves.
    return ::pread(fd_, to, count, static_cast<off_t>(position + done));
  });
}

bool File::WriteAllAt(std::uint64_t position, const void* source, std::size_t size) {
  return WriteAt(position, source, size) == size;
}

std::size_t File::WriteAt(std::uint64_t position, const void* source, std::size_t size) {
  return WriteFully(source, size, [this, position](const unsigned char* from, std::size_t count, std::size_t done) {
    return ::pwrite(fd_, from, count, static_cast<off_t>(position + done));
  });
}

bool File::Seek(std::uint64_t position) {
  return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

std::int64_t File::Size() const {
  if (readOnlySize_ >= 0) return readOnlySize_;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::Close() {
  // Clearing the cached size sends a later Size to fstat, which fails on a closed descriptor. fd_
  // is cleared even when close fails, so the descriptor is never closed twice.
  readOnlySize_ = -1;
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

bool ReadWholeFile(const std::string& hostPath, std::string& contents) {
  File f = File::OpenRead(hostPath);
  if (!f.IsOpen()) return false;
  std::int64_t size = f.Size();
  contents.clear();
  if (size > 0) contents.resize(static_cast<std::size_t>(size));
  std::size_t have = 0;
  for (;;) {
    // A full buffer grows by 64 KB so the next read can find the end, or more data than fstat
    // reported. A 1000-byte file reads 1000, grows to 66536, reads 0 and is cut back to 1000; a
    // file reporting size 0 starts at 65536.
    if (have == contents.size()) contents.resize(contents.size() + 65536);
    std::ptrdiff_t n = f.Read(contents.data() + have, contents.size() - have);
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  contents.resize(have);
  return true;
}

}  // namespace m2
