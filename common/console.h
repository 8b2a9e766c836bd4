// The standard text output of every tool: the console (standard output,
// lines ending in "\n") or, while redirected, a file whose lines end in CR LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/outputfile.h"

namespace m2 {

// WriteCard: decimal, right-aligned in `width` columns, never cut.
std::string FormatCard(std::uint64_t number, unsigned width);
// WriteHex: blanks for the width beyond 4, then four upper-case digits; only
// two digits when the number is below 100H and the width is 2 or less.
std::string FormatHex(std::uint32_t number, unsigned width);

class TextOutput {
 public:
  explicit TextOutput(std::FILE* console = stdout) : console_(console) {}
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  ~TextOutput();

  void WriteString(std::string_view text);
  void Write(char c);
  void WriteLn();
  void WriteCard(std::uint64_t number, unsigned width) { WriteString(FormatCard(number, width)); }
  void WriteHex(std::uint32_t number, unsigned width) { WriteString(FormatHex(number, width)); }

  // Directs the output into a file (created, or emptied when it exists).
  // Returns false, and the output stays on the console, when it cannot be
  // opened. The text goes to a new file that takes the old one's place only
  // when RestoreOutput finds it complete (OutputFile).
  bool RedirectOutput(std::string_view fileName);
  // Flushes and closes the file, puts it in place and returns to the
  // console. False when a write to the file failed while it was redirected,
  // or it could not be put in place: the previous file then stays.
  bool RestoreOutput();
  // Returns to the console and drops what was written to the file: the
  // previous file stays (the stops that leave an output unfinished).
  void AbandonOutput();
  bool IsRedirected() const { return file_.IsOpen(); }
  // Name of the host file the output is redirected to (empty on the console).
  const std::string& RedirectedPath() const { return filePath_; }

  // Everything written so far goes out, held output included.
  void Flush();
  std::FILE* Console() const { return console_; }

  // Output can be held back while what it reports is not yet certain: from
  // Hold on, what is written waits until it is let out up to a mark
  // (Release), or taken back from a mark (TakeBack). A mark counts the
  // characters written since Hold. EndHold lets out what waits and holding
  // ends; Flush and the end of the output do the same.
  void Hold();
  std::uint64_t Mark() const { return released_ + held_.size(); }
  void Release(std::uint64_t mark);
  void TakeBack(std::uint64_t mark);
  void EndHold();

 private:
  void FlushFile();
  void Emit(std::string_view text);

  std::FILE* console_;
  OutputFile file_;
  std::string filePath_;
  std::string fileBuffer_;
  bool fileFailed_ = false;
  bool holding_ = false;
  std::string held_;
  std::uint64_t released_ = 0;  // characters let out since Hold
};

}  // namespace m2
