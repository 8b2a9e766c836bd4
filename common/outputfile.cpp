// Outputs written beside their target and renamed into place when complete.
#include "common/outputfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/termination.h"

namespace m2 {

// The new file's own name, known to the termination procedure that takes it
// away if the program ends before it is in place.
struct OutputFile::Pending {
  std::string name;
  volatile std::sig_atomic_t named = 1;  // 0 once renamed or removed
  bool termProc = false;

  static void RemoveOnExit(void* self) noexcept {
    auto* pending = static_cast<Pending*>(self);
    if (pending->named) {
      pending->named = 0;
      ::unlink(pending->name.c_str());
    }
  }
};

namespace {

std::string DirectoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What is no ordinary file nor a folder (a device, a FIFO, a terminal) is
// written in place and never replaced or removed.
bool IsSpecial(const struct stat& st) { return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode); }

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Abandon(); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      direct_(other.direct_),
      pending_(std::move(other.pending_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    file_ = std::move(other.file_);
    target_ = std::move(other.target_);
    direct_ = other.direct_;
    pending_ = std::move(other.pending_);
  }
  return *this;
}

bool OutputFile::IsSpecialTarget(const std::string& hostPath) {
  struct stat st {};
  return ::stat(hostPath.c_str(), &st) == 0 && IsSpecial(st);
}

bool OutputFile::Open(const std::string& hostPath) {
  Abandon();
  target_ = hostPath;
  direct_ = false;
  struct stat st {};
  const bool exists = ::stat(hostPath.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && IsSpecial(st)) {
    // A device or a FIFO takes the bytes as they come; there is nothing to
    // replace and nothing to remove.
    direct_ = true;
    file_ = File::FromDescriptor(OpenRetrying(hostPath.c_str(), O_WRONLY));
    return file_.IsOpen();
  }
  if (exists) {
    // A link to a file: the file it leads to is replaced, and the link stays.
    struct stat link {};
    if (::lstat(hostPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      if (char* real = ::realpath(hostPath.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
      }
    }
    // Where creating the file over the old one would be refused, so is this.
    if (::access(target_.c_str(), W_OK) != 0) return false;
  }
  const std::string directory = DirectoryOf(target_);
  const std::string base = target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
  // The new file's name starts with a dot: no DOS name matches it, so that
  // no other run takes it for the target itself.
  const std::string prefix = (target_.find('/') == std::string::npos ? std::string() : directory + "/") + "." + base +
                             "." + std::to_string(::getpid()) + "-";
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = prefix + std::to_string(++counter);
    // The file and the procedure that removes it come into being together.
    BreakSignalsHeld held;
    int fd = OpenRetrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    pending_ = std::make_unique<Pending>();
    pending_->name = std::move(name);
    pending_->termProc = InstallTermProc(&Pending::RemoveOnExit, pending_.get());
    file_ = File::FromDescriptor(fd);
    break;
  }
  if (!file_.IsOpen()) return false;
  if (exists) {
    // A replaced file keeps its permissions, and its owner where that may
    // be given; a new one has what creating it gives under the umask.
    ::fchmod(file_.Descriptor(), st.st_mode & 07777);
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      if (::fchown(file_.Descriptor(), st.st_uid, st.st_gid) != 0) {
        // Another owner cannot be given by an ordinary user: the file is theirs.
      }
    }
  }
  return true;
}

bool OutputFile::Finish() {
  if (!file_.IsOpen()) return direct_ || pending_ != nullptr;
  if (file_.Close()) return true;
  Abandon();
  return false;
}

bool OutputFile::Place() {
  if (!pending_) return direct_;
  BreakSignalsHeld held;
  // Exchanged with the file it replaces, the new file takes the target's
  // name in one step as a rename does, and the old one, now under the new
  // file's name, is removed below. A rename over an existing file would
  // make the file system write the new one out at once (ext4), which costs
  // a link several milliseconds; where names cannot be exchanged (no old
  // file, another file system), a rename.
  if (::renameat2(AT_FDCWD, pending_->name.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
    Abandon();  // removes the old file, which has the new file's name now
    return true;
  }
  const bool placed = ::rename(pending_->name.c_str(), target_.c_str()) == 0;
  if (placed) pending_->named = 0;
  Abandon();
  return placed;
}

void OutputFile::Abandon() {
  if (!pending_) {
    file_.Close();
    return;
  }
  BreakSignalsHeld held;
  file_.Close();
  Pending::RemoveOnExit(pending_.get());
  if (pending_->termProc) RemoveTermProc(&Pending::RemoveOnExit, pending_.get());
  pending_.reset();
}

DirectoryLock::DirectoryLock(const std::string& pathInDirectory) {
  fd_ = OpenRetrying(DirectoryOf(pathInDirectory).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd_ < 0) return;
  // A break while waiting ends the program as always; the lock goes with it.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) break;
  }
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace m2
