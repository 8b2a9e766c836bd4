// Temporary folders and whole-file reads and writes for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace m2test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& contents);
void WriteFile(const std::string& path, const Bytes& contents);
std::string ReadFile(const std::string& path);
Bytes ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);

// A source file of the project (relative to the top folder).
std::string SourcePath(const std::string& relative);

// Lines with "\n" turned into CR LF, as the tools write them to DOS files.
std::string Crlf(const std::string& text);

}  // namespace m2test
