/*
 * Maps names typed by DOS users onto host paths. Resolve first tries the name as typed, then walks
 * it component by component, and for a component that is missing it asks MatchDosName, which scans
 * the directory for an entry with the same DosKey. ResolveExisting, ResolveExistingFile and
 * ResolveForCreate build on Resolve. SplitSearchPath and FindOnSearchPath look a file up along a
 * PATH-style list, with each candidate going through ResolveExistingFile.
 */
#include "common/hostfs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "common/text.h"

namespace m2 {

std::string ToHostPath(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A name without a dot keeps its whole base, since substr(0, npos) takes everything. For example,
// "readme.markdown" gives "README.MAR" and "longfilename" gives "LONGFILE".
std::string DosKey(std::string_view component) {
  std::size_t dot = component.find('.');
  std::string_view base = component.substr(0, dot);
  std::string key = UpperAscii(base.substr(0, std::min<std::size_t>(base.size(), 8)));
  if (dot != std::string_view::npos) {
    std::string_view ext = component.substr(dot + 1);
    key += '.';
    key += UpperAscii(ext.substr(0, std::min<std::size_t>(ext.size(), 3)));
  }
  return key;
}

std::optional<std::string> MatchDosName(const std::string& dir, std::string_view component) {
  // A name with more than one dot is no DOS name: only the name as typed counts.
  if (std::count(component.begin(), component.end(), '.') > 1) return std::nullopt;
  // opendir would fail on an empty string, so the current directory is named explicitly.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::string wanted = DosKey(component);
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (DosKey(entry) != wanted) continue;
    // Among several entries with the same key, the smallest in byte order wins, so the result does
    // not depend on the order readdir returns entries in.
    if (!best || entry < *best) best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

namespace {

enum class Kind { Missing, File, Directory, Other };

Kind KindOf(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links: a link to a directory counts as a Directory, and a link to
  // nothing counts as Missing.
  if (::stat(path.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  return Kind::Other;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  // This keeps the root "/" from becoming "//name".
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The resolved path and what it names.
std::optional<std::pair<std::string, Kind>> Resolve(std::string_view name) {
  std::string path = ToHostPath(name);
  if (path.empty()) return std::nullopt;
  // When the name exists exactly as typed, no directory is scanned.
  if (Kind kind = KindOf(path); kind != Kind::Missing) return std::pair{path, kind};

  std::string resolved;
  std::size_t pos = 0;
  // An absolute path starts from the root, and the walk begins after the leading slash.
  if (path[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string_view component = std::string_view(path).substr(pos, slash - pos);
    bool last = slash >= path.size();
    pos = slash + 1;
    // Empty components, as from doubled slashes, are skipped.
    if (component.empty()) {
      if (last) break;
      continue;
    }
    std::string candidate = Join(resolved, component);
    Kind kind = KindOf(candidate);
    // "." and ".." are never DOS-matched, because MatchDosName skips those entries.
    if (kind == Kind::Missing && component != "." && component != "..") {
      std::optional<std::string> match = MatchDosName(resolved, component);
      if (!match) return std::nullopt;
      candidate = Join(resolved, *match);
      kind = KindOf(candidate);
    }
    if (kind == Kind::Missing) return std::nullopt;
    // Only a directory can be descended into; a file in the middle of the path ends the lookup.
    if (!last && kind != Kind::Directory) return std::nullopt;
    resolved = std::move(candidate);
    if (last) return std::pair{resolved, kind};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ResolveExisting(std::string_view name) {
  if (auto found = Resolve(name)) return found->first;
  return std::nullopt;
}

std::optional<std::string> ResolveExistingFile(std::string_view name) {
  auto found = Resolve(name);
  if (found && found->second == Kind::File) return found->first;
  return std::nullopt;
}

std::string ResolveForCreate(std::string_view name) {
  // An existing file found by a DOS match is reused, so "README.TXT" overwrites an existing
  // readme.txt instead of creating a second file.
  if (std::optional<std::string> existing = ResolveExistingFile(name)) return *existing;
  std::string path = ToHostPath(name);
  std::size_t slash = path.rfind('/');
  // With no directory part, or only the root, the name is used as typed.
  if (slash == std::string::npos || slash == 0) return path;
  if (std::optional<std::string> dir = ResolveExisting(std::string_view(path).substr(0, slash))) {
    // Only the directory part is DOS-matched; the new file keeps the spelling of its name as
    // typed.
    if (KindOf(*dir) == Kind::Directory) return Join(*dir, std::string_view(path).substr(slash + 1));
  }
  return path;
}

std::vector<std::string> SplitSearchPath(std::string_view value) {
  std::vector<std::string> entries;
  std::string current;
  auto finish = [&]() -> bool {
    if (current.empty()) return false;
    entries.push_back(current);
    current.clear();
    return true;
  };
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // A single letter followed by ":" is a drive prefix. "C:\TOOLS;D:\BIN" splits into two
    // entries, and so does "/usr/bin:/bin".
    bool driveColon = c == ':' && current.size() == 1 &&
                      ((current[0] >= 'A' && current[0] <= 'Z') || (current[0] >= 'a' && current[0] <= 'z'));
    if (c == ';' || (c == ':' && !driveColon)) {
      // The first empty entry stops the split: "A;;B" gives only "A".
      if (!finish()) return entries;
    } else {
      current += c;
    }
  }
  finish();
  return entries;
}

std::optional<FoundFile> FindOnSearchPath(std::string_view fileName, const std::vector<std::string>& directories) {
  if (std::optional<std::string> path = ResolveExistingFile(fileName)) return FoundFile{std::string(fileName), *path};
  for (const std::string& dir : directories) {
    std::string shown = dir;
    char last = dir.back();
    // A separator is added only when the entry lacks one. "BIN" with "X.EXE" becomes "BIN\X.EXE",
    // while "C:" gives "C:X.EXE". The "\" becomes "/" in ToHostPath.
    if (last != '\\' && last != ':' && last != '/') shown += '\\';
    shown += fileName;
    if (std::optional<std::string> path = ResolveExistingFile(shown)) return FoundFile{shown, *path};
  }
  return std::nullopt;
}

std::optional<FoundFile> FindOnPath(std::string_view fileName, const char* environmentVariable) {
  const char* value = std::getenv(environmentVariable);
  // When the variable is unset, only the name itself is tried.
  return FindOnSearchPath(fileName, value ? SplitSearchPath(value) : std::vector<std::string>{});
}

}  // namespace m2
