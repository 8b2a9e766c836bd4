// The callgrind profile writer and the writing of its file.
#include "profiler/callgrind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "common/termination.h"

namespace m2::profiler {
namespace {

// Name compression: a name gets a number the first time it is written
// ("(n) name"), and only the number after that ("(n)"). Each kind of name
// (object, file, function) counts on its own.
class Names {
 public:
  std::string Use(const std::string& name) {
    auto [it, added] = ids_.try_emplace(name, ids_.size() + 1);
    std::string text = "(" + std::to_string(it->second) + ")";
    if (added) text += " " + name;
    return text;
  }

 private:
  std::map<std::string, std::size_t> ids_;
};

}  // namespace

std::string FormatCallgrind(const CallgrindProfile& profile) {
  std::string text;
  auto line = [&text](const std::string& s) {
    text += s;
    text += '\n';
  };
  line("# callgrind format");
  line("version: 1");
  line("creator: Halvex V2.0");
  line("cmd: " + profile.command);
  for (const std::string& d : profile.descriptions) line("desc: " + d);
  line("positions: line");
  line("event: Ticks : Timer ticks");
  line("events: Ticks");
  // After "events:": callgrind_annotate takes the header to end there.
  line("summary: " + std::to_string(profile.totalTicks));

  Names objects, files, functions;
  std::size_t call = 0;
  for (std::uint32_t f = 0; f < profile.functions.size(); ++f) {
    const CallgrindProfile::Function& fn = profile.functions[f];
    text += '\n';
    line("ob=" + objects.Use(fn.object));
    line("fl=" + files.Use(fn.file));
    line("fn=" + functions.Use(fn.name));
    for (auto [number, ticks] : fn.lines) line(std::to_string(number) + " " + std::to_string(ticks));
    for (; call < profile.calls.size() && profile.calls[call].caller == f; ++call) {
      const CallgrindProfile::Call& c = profile.calls[call];
      const CallgrindProfile::Function& callee = profile.functions[c.callee];
      // The callee's object and file each time: a reader takes the file of
      // a call to be the caller's unless it is named.
      line("cob=" + objects.Use(callee.object));
      line("cfi=" + files.Use(callee.file));
      line("cfn=" + functions.Use(callee.name));
      line("calls=" + std::to_string(c.ticks) + " " + std::to_string(callee.firstLine));
      line(std::to_string(c.line) + " " + std::to_string(c.ticks));
    }
  }
  text += '\n';
  line("totals: " + std::to_string(profile.totalTicks));
  return text;
}

std::optional<std::string> CheckWritablePath(const std::string& path) {
  struct stat info {};
  std::filesystem::path target(path);
  std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    // A regular file is replaced through a new file in its folder; anything
    // else is written as it is.
    const char* needed = S_ISREG(info.st_mode) ? folder.c_str() : path.c_str();
    if (::access(needed, S_ISREG(info.st_mode) ? (W_OK | X_OK) : W_OK) != 0) return std::strerror(errno);
    return std::nullopt;
  }
  if (errno != ENOENT) return std::strerror(errno);
  if (::stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> WriteFileWhole(const std::string& path, const std::string& text) {
  auto writeAll = [&text](int fd) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    bool written = writeAll(fd);
    int error = errno;
    if (::close(fd) != 0 && written) return std::strerror(errno);
    if (!written) return std::strerror(error);
    return std::nullopt;
  }
  // A break while the file is written must not leave the new file behind:
  // signals wait until it is in place or gone.
  BreakSignalsHeld held;
  std::filesystem::path target(path);
  std::string stem = (target.parent_path() / ("." + target.filename().string())).string();
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = stem + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) return std::strerror(errno);
  }
  bool written = writeAll(fd);
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return std::strerror(error);
  }
  return std::nullopt;
}

}  // namespace m2::profiler
