#include "common/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace m2 {

File& File::operator=(File&& other) noexcept {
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
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return File();
  }
  return File(fd, st.st_size);
}

File File::OpenReadWrite(const std::string& hostPath) { return File(OpenRetrying(hostPath, O_RDWR)); }

File File::Create(const std::string& hostPath) { return File(OpenRetrying(hostPath, O_RDWR | O_CREAT | O_TRUNC)); }

std::ptrdiff_t File::Read(void* destination, std::size_t size) {
  auto* out = static_cast<unsigned char*>(destination);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd_, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<std::ptrdiff_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

bool File::WriteAll(const void* source, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(source);
  while (size > 0) {
    ssize_t n = ::write(fd_, in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::ptrdiff_t File::ReadAt(std::uint64_t position, void* destination, std::size_t size) {
  auto* out = static_cast<unsigned char*>(destination);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<std::ptrdiff_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

bool File::WriteAllAt(std::uint64_t position, const void* source, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(source);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, in, size, static_cast<off_t>(position));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    in += n;
    position += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Seek(std::uint64_t position) {
  return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

std::int64_t File::SeekEnd() { return ::lseek(fd_, 0, SEEK_END); }

std::int64_t File::Size() const {
  if (readOnlySize_ >= 0) return readOnlySize_;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::Close() {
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
