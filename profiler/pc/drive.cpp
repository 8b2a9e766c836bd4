/*
 * Maps DOS paths on drive C onto one host directory and keeps lookups inside it. Split turns a DOS
 * name into components, starting from the root or from the current directory in current_.
 * WalkDirectories turns all components but the last, or all of them, into a host directory. It
 * first tries a single openat2 call confined beneath the root, and otherwise checks each
 * component, matching names the DOS way and checking that each one stays inside. Resolve,
 * ResolveForCreate, FindMatches and ChangeDirectory all build on these two steps.
 */
#include "profiler/pc/drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/hostfs.h"

namespace m2::pc {
namespace {

std::string Join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

bool StatPath(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// Pads an 8.3 name into its 11 characters (base, extension), "?" for "*".
std::string Expand83(std::string_view name) {
  std::string out(11, ' ');
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[i])));
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

}  // namespace

// A '?' in the pattern matches any character, the blank padding included, so "A?.TXT" matches
// "A.TXT" and "*.*" matches every name. Both sides are upper-cased before the comparison.
bool DosWildcardMatch(std::string_view pattern, std::string_view dosName) {
  std::string p = Expand83(pattern);
  std::string n = Expand83(dosName);
  for (std::size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

// The canonical root, with its trailing '/' removed (but "/" kept), is what Inside compares
// against. If the open fails, rootFd_ stays negative, and every walk then takes the path that
// checks one component at a time.
DosDrive::DosDrive(std::string hostRoot) : root_(std::move(hostRoot)) {
  std::error_code ec;
  canonicalRoot_ = std::filesystem::weakly_canonical(root_, ec).string();
  if (ec) canonicalRoot_ = root_;
  while (canonicalRoot_.size() > 1 && canonicalRoot_.back() == '/') canonicalRoot_.pop_back();
  rootFd_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

DosDrive::~DosDrive() {
  if (rootFd_ >= 0) ::close(rootFd_);
}

// Success means that the first count components, joined with '/', all open as directories beneath
// the root without leaving it.
bool DosDrive::DirectoryBeneathRoot(const std::vector<std::string>& components, std::size_t count) const {
  if (rootFd_ < 0) return false;
  std::string relative;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) relative += '/';
    relative += components[i];
  }
  // A link that leads out of the root, or any absolute one, makes the call
  // fail: the walk by components then decides.
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // openat2 is called through syscall, and the returned descriptor is closed right away because
  // only the result matters.
  long fd = ::syscall(SYS_openat2, rootFd_, relative.c_str(), &how, sizeof how);
  if (fd < 0) return false;
  ::close(static_cast<int>(fd));
  return true;
}

// A drive letter other than C fails. A leading slash starts at the root, and anything else starts
// from current_. Empty parts and "." are skipped, and ".." drops one component but fails at the
// root. Example: with current_ set to [TOOLS], "..\BIN\X.EXE" gives [BIN, X.EXE].
std::uint16_t DosDrive::Split(std::string_view dosName, std::vector<std::string>& components) const {
  if (dosName.size() >= 2 && dosName[1] == ':') {
    char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dosName[0])));
    if (drive != 'C') return kErrorInvalidDrive;
    dosName.remove_prefix(2);
  }
  if (!dosName.empty() && (dosName[0] == '\\' || dosName[0] == '/')) {
    components.clear();
  } else {
    components = current_;
  }
  std::size_t pos = 0;
  while (pos <= dosName.size()) {
    std::size_t end = dosName.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = dosName.size();
    std::string_view part = dosName.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (components.empty()) return kErrorPathNotFound;
      components.pop_back();
      continue;
    }
    components.emplace_back(part);
  }
  return 0;
}

// A path counts as inside only if a '/' follows the root prefix, so "/data/root2" is not inside
// "/data/root".
bool DosDrive::Inside(const std::string& hostPath) const {
  std::error_code ec;
  std::string real = std::filesystem::weakly_canonical(hostPath, ec).string();
  if (ec) return false;
  return real == canonicalRoot_ ||
         (real.size() > canonicalRoot_.size() && real.compare(0, canonicalRoot_.size(), canonicalRoot_) == 0 &&
          (canonicalRoot_ == "/" || real[canonicalRoot_.size()] == '/'));
}

bool DosDrive::EntryInside(const std::string& hostPath) const {
  // An entry of a directory inside the drive is inside as well unless it is
  // a link: only a link needs the whole path resolved, which takes a system
  // call per directory above it.
  struct stat st {};
  // If lstat fails, the full check decides.
  if (::lstat(hostPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return true;
  return Inside(hostPath);
}

std::string DosDrive::HostPathOf(const std::vector<std::string>& components) const {
  std::string path = root_;
  for (const auto& c : components) path = Join(path, c);
  return path;
}

std::uint16_t DosDrive::WalkDirectories(std::vector<std::string>& components, bool leaveLast,
                                        std::string& hostDir) const {
  hostDir = root_;
  // With leaveLast set, the last component is treated as a file name and is not walked. When count
  // is 0, hostDir stays the root.
  std::size_t count = components.size() - (leaveLast && !components.empty() ? 1 : 0);
  // The names as they are, all directories inside the root: one call to the
  // kernel. Names to be matched the DOS way, and links, take the walk below,
  // which costs system calls for every directory above each one.
  if (count > 0 && DirectoryBeneathRoot(components, count)) {
    for (std::size_t i = 0; i < count; ++i) hostDir = Join(hostDir, components[i]);
    return 0;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::string& c = components[i];
    std::string candidate = Join(hostDir, c);
    struct stat st {};
    if (!StatPath(candidate, st)) {
      // A name that is not found as written is looked up among hostDir's entries. The match
      // replaces the component, so the caller sees the host's spelling.
      std::optional<std::string> match = MatchDosName(hostDir, c);
      if (!match) return kErrorPathNotFound;
      c = *match;
      candidate = Join(hostDir, c);
      if (!StatPath(candidate, st)) return kErrorPathNotFound;
    }
    // Any component that is not a directory, or that leads outside the root, fails the whole walk.
    if (!S_ISDIR(st.st_mode) || !EntryInside(candidate)) return kErrorPathNotFound;
    hostDir = candidate;
  }
  return 0;
}

DrivePath DosDrive::Resolve(std::string_view dosName) const {
  DrivePath result;
  std::vector<std::string> components;
  if ((result.error = Split(dosName, components)) != 0) return result;
  std::string dir;
  if ((result.error = WalkDirectories(components, true, dir)) != 0) return result;
  // An empty path such as "C:\" resolves to the root itself.
  if (components.empty()) {
    result.hostPath = root_;
    result.exists = true;
    result.isDirectory = true;
    return result;
  }
  std::string& last = components.back();
  // Wildcards cannot name a single file.
  if (last.find_first_of("*?") != std::string::npos) {
    result.error = kErrorFileNotFound;
    return result;
  }
  std::string candidate = Join(dir, last);
  struct stat st {};
  if (!StatPath(candidate, st)) {
    std::optional<std::string> match = MatchDosName(dir, last);
    if (!match || !StatPath(Join(dir, *match), st)) {
      result.error = kErrorFileNotFound;
      return result;
    }
    last = *match;
    candidate = Join(dir, last);
  }
  if (!EntryInside(candidate)) {
    result.error = kErrorFileNotFound;
    return result;
  }
  result.hostPath = candidate;
  result.dosComponents = components;
  result.exists = true;
  result.isDirectory = S_ISDIR(st.st_mode);
  return result;
}

DrivePath DosDrive::ResolveForCreate(std::string_view dosName) const {
  // An existing file is returned as it is, while an existing directory gives access denied.
  DrivePath existing = Resolve(dosName);
  if (existing.error == 0) {
    if (existing.isDirectory) existing.error = kErrorAccessDenied;
    return existing;
  }
  DrivePath result;
  std::vector<std::string> components;
  if ((result.error = Split(dosName, components)) != 0) return result;
  // The root cannot be created.
  if (components.empty()) {
    result.error = kErrorPathNotFound;
    return result;
  }
  std::string dir;
  if ((result.error = WalkDirectories(components, true, dir)) != 0) return result;
  const std::string& last = components.back();
  if (last.find_first_of("*?") != std::string::npos) {
    result.error = kErrorPathNotFound;
    return result;
  }
  std::string candidate = Join(dir, last);
  // A dangling link, or one that leads out of the drive, is not followed.
  struct stat lst {};
  // Anything lstat still sees, such as a link whose target is missing, gives access denied instead
  // of being created through the link. A new path leaves exists false.
  if (::lstat(candidate.c_str(), &lst) == 0) {
    result.error = kErrorAccessDenied;
    return result;
  }
  result.hostPath = candidate;
  result.dosComponents = components;
  return result;
}

// Lists the directory that the pattern's last component refers to, sorted by host name. It keeps
// only directories and regular files whose DosKey form matches the pattern, and returns
// no-more-files when nothing matches or the directory cannot be opened.
std::uint16_t DosDrive::FindMatches(std::string_view dosPattern, std::vector<DirectoryEntry>& out) const {
  out.clear();
  std::vector<std::string> components;
  if (std::uint16_t error = Split(dosPattern, components)) return error;
  std::string dir;
  if (components.empty()) return kErrorNoMoreFiles;
  if (std::uint16_t error = WalkDirectories(components, true, dir)) return error;
  const std::string pattern = components.back();
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  bool inRoot = dir == root_;
  for (const auto& name : names) {
    if (name == ".") {
      // "." and ".." are hidden in the root. Elsewhere they are matched by their own names, and
      // Inside checks them fully, because they point to the directory itself or to the one above
      // it.
      if (inRoot) continue;
    } else if (name == "..") {
      if (inRoot) continue;
    }
    std::string dosName = (name == "." || name == "..") ? name : DosKey(name);
    if (name != "." && name != ".." && !DosWildcardMatch(pattern, dosName)) continue;
    if ((name == "." || name == "..") && !DosWildcardMatch(pattern, dosName)) continue;
    std::string path = Join(dir, name);
    struct stat st {};
    if (!StatPath(path, st) || !(name == "." || name == ".." ? Inside(path) : EntryInside(path))) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    DirectoryEntry entry;
    entry.dosName = dosName;
    entry.hostPath = path;
    entry.isDirectory = S_ISDIR(st.st_mode);
    // Sizes above 4 GiB are capped at 0xFFFFFFFF.
    entry.size =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), 0xFFFFFFFFu));
    entry.modified = st.st_mtime;
    out.push_back(std::move(entry));
  }
  return out.empty() ? kErrorNoMoreFiles : 0;
}

std::string DosDrive::CurrentDirectory() const {
  std::string text;
  // The components are joined by '\' in their DosKey form, without a drive letter or a leading
  // '\'. At the root the result is "".
  for (const auto& c : current_) {
    if (!text.empty()) text += '\\';
    text += DosKey(c);
  }
  return text;
}

std::uint16_t DosDrive::ChangeDirectory(std::string_view dosName) {
  std::vector<std::string> components;
  if (std::uint16_t error = Split(dosName, components)) return error;
  std::string dir;
  // Every component must be a directory. current_ takes the host spellings and is left unchanged
  // on error.
  if (std::uint16_t error = WalkDirectories(components, false, dir)) return error;
  current_ = components;
  return 0;
}

}  // namespace m2::pc
