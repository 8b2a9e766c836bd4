// The one DOS drive the guest sees, C:, rooted at a host directory. DOS names
// are matched as DOS would match them (letter case ignored, 8.3 cut); ".." or
// an absolute name never leads outside the root, and a symbolic link counts
// only when it points inside the root.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profiler/pc/dos_errors.h"

namespace m2::pc {

struct DrivePath {
  std::uint16_t error = 0;                 // 0, or the DOS error for the name
  std::string hostPath;                    // the host file or directory
  std::vector<std::string> dosComponents;  // where it is inside the drive, host names
  bool exists = false;
  bool isDirectory = false;
};

struct DirectoryEntry {
  std::string dosName;  // 8.3, upper case
  std::string hostPath;
  bool isDirectory = false;
  std::uint32_t size = 0;
  std::int64_t modified = 0;  // seconds since the epoch
};

class DosDrive {
 public:
  explicit DosDrive(std::string hostRoot);
  ~DosDrive();
  DosDrive(const DosDrive&) = delete;
  DosDrive& operator=(const DosDrive&) = delete;

  // Resolves an existing file or directory.
  DrivePath Resolve(std::string_view dosName) const;
  // Where to create a file: its directory must exist; an existing file that
  // matches in the DOS way is the one replaced.
  DrivePath ResolveForCreate(std::string_view dosName) const;
  // The entries of a directory that match a pattern with * and ?, in sorted order.
  std::uint16_t FindMatches(std::string_view dosPattern, std::vector<DirectoryEntry>& out) const;

  // The current directory ("" for the root, "SUB\DIR" below it) and 3BH.
  std::string CurrentDirectory() const;
  std::uint16_t ChangeDirectory(std::string_view dosName);

  const std::string& Root() const { return root_; }

 private:
  // Splits a DOS name into components relative to the root; checks the drive.
  std::uint16_t Split(std::string_view dosName, std::vector<std::string>& components) const;
  // Walks the directories of `components` (all but the last when `leaveLast`).
  std::uint16_t WalkDirectories(std::vector<std::string>& components, bool leaveLast, std::string& hostDir) const;
  bool Inside(const std::string& hostPath) const;
  // The same for an entry of a directory that is inside.
  bool EntryInside(const std::string& hostPath) const;
  // Whether the host names lead to a directory without leaving the root,
  // found by the kernel in one call; false also when it cannot tell.
  bool DirectoryBeneathRoot(const std::vector<std::string>& components, std::size_t count) const;
  std::string HostPathOf(const std::vector<std::string>& components) const;

  std::string root_;
  std::string canonicalRoot_;
  int rootFd_ = -1;  // the root, for resolving names beneath it
  std::vector<std::string> current_;
};

// DOS wildcard matching of one 8.3 name against a pattern.
bool DosWildcardMatch(std::string_view pattern, std::string_view dosName);

}  // namespace m2::pc
