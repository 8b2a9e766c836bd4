// Keeps every input a fuzz target runs, in the order it ran, so that a fault
// that depends on what the process ran before can be replayed.
//
// Each target's own LLVMFuzzerTestOneInput is compiled under the name
// M2FuzzOneInput; this file supplies the entry libFuzzer calls. When
// M2FUZZ_JOURNAL names a file, every input is appended to it (a 4-byte
// little-endian length, then the bytes) before it runs, in one write that
// reaches the kernel first, so the input that brings the process down is the
// journal's last record even when the process aborts.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int M2FuzzOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int OpenJournal() {
  const char* name = std::getenv("M2FUZZ_JOURNAL");
  if (name == nullptr || *name == '\0') return -1;
  int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(name);
    std::abort();
  }
  return fd;
}

// A journal that cannot be written would make a finding unreplayable
// without anyone knowing: that stops the run.
void Append(int fd, const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                            static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  iovec parts[2] = {{header, sizeof header}, {const_cast<std::uint8_t*>(data), size}};
  int count = 2;
  iovec* part = parts;
  while (count > 0) {
    ssize_t written = writev(fd, part, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      std::perror("M2FUZZ_JOURNAL");
      std::abort();
    }
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= part->iov_len) {
      left -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<std::uint8_t*>(part->iov_base) + left;
      part->iov_len -= left;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int journal = OpenJournal();
  if (journal >= 0) Append(journal, data, size);
  return M2FuzzOneInput(data, size);
}
