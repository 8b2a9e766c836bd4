// An output file that is whole or untouched: it is written under a new name
// beside its target and put in the target's place in one step (rename) only
// when it is complete and closed. A stop, a break or a reader that goes away
// takes the new file away again and leaves the previous one as it was. A
// target that is no ordinary file (a device, a FIFO, a terminal) is written
// directly, and never deleted, renamed over or truncated.
#pragma once

#include <memory>
#include <string>

#include "common/files.h"

namespace m2 {

class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the file that is to take the place of `hostPath` (the name that
  // ResolveForCreate chose). False when it cannot be made, as creating the
  // target itself would fail (no such directory, no right to write there or
  // to the existing file).
  bool Open(const std::string& hostPath);
  bool IsOpen() const { return file_.IsOpen(); }
  File& file() { return file_; }
  // The file the output ends up in.
  const std::string& TargetPath() const { return target_; }
  // The target is written directly (it is no ordinary file).
  bool IsDirect() const { return direct_; }

  // Closes the file, reporting the errors a delayed write still gives, and
  // keeps it aside for Place. False (and the file is abandoned) on failure.
  bool Finish();
  // Puts a finished file in the target's place. False (and the file is
  // abandoned) when it cannot be renamed.
  bool Place();
  // Finish and Place.
  bool Commit() { return Finish() && Place(); }
  // Closes the file and takes it away; the target stays as it was.
  void Abandon();

  // Whether `hostPath` names something that is not an ordinary file (nor a
  // link to one): such a target is written in place and never removed.
  static bool IsSpecialTarget(const std::string& hostPath);

 private:
  struct Pending;
  File file_;
  std::string target_;
  bool direct_ = false;
  std::unique_ptr<Pending> pending_;  // the new file, while it has a name of its own
};

// Holds an exclusive lock on a directory for its lifetime, so that the
// renames of several outputs that belong together (an executable and its
// debug file) are not interleaved with those of another run: each run's set
// lands whole. Nothing is created for it; the lock dies with the process.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& pathInDirectory);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace m2
