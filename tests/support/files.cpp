/*
 * Gives tests scratch folders under the build tree's tmp folder, plus whole-file helpers. Writes
 * truncate and use binary mode, so bytes pass unchanged, and reads take the whole stream; the
 * Bytes overloads only convert to and from std::string. A failure to open throws
 * std::runtime_error naming the path.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace m2test {

TempDir::TempDir() {
  std::string base = std::string(M2_BINARY_DIR) + "/tmp";
  std::filesystem::create_directories(base);
  // mkdtemp replaces the six trailing X characters in place, so pattern itself becomes the path of
  // the created folder.
  std::string pattern = base + "/t.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps remove_all from throwing in a destructor; a folder that cannot
  // be removed is left behind silently.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f << contents;
}

void WriteFile(const std::string& path, const Bytes& contents) {
  WriteFile(path, std::string(contents.begin(), contents.end()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

Bytes ReadBytes(const std::string& path) {
  std::string s = ReadFile(path);
  return Bytes(s.begin(), s.end());
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  // Sorting gives tests an order that does not depend on the filesystem.
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string SourcePath(const std::string& relative) { return std::string(M2_SOURCE_DIR) + "/" + relative; }

// Each LF gains a CR before it and existing CRs are not checked, so "a\nb" becomes "a\r\nb" but
// "a\r\nb" becomes "a\r\r\nb".
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace m2test
