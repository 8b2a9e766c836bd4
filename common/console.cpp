/*
 * Formats numbers for listings and carries TextOutput. Text passes through an optional hold
 * buffer, then either to the console by stdio or, when redirected, into a buffer flushed at 8 KB
 * to an OutputFile that is committed or abandoned at the end. Most operations call EndHold first,
 * so held text lands wherever output currently goes before the target changes.
 */
#include "common/console.h"

#include <algorithm>
#include <cerrno>

#include "common/hostfs.h"
#include "common/termination.h"

namespace m2 {

std::string FormatCard(std::uint64_t number, unsigned width) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

std::string FormatHex(std::uint32_t number, unsigned width) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  if (number < 0x100 && width <= 2) {
    out += kDigits[(number >> 4) & 0xF];
    out += kDigits[number & 0xF];
    return out;
  }
  // Only the low 16 bits appear: FormatHex(0x1A, 6) gives "  001A", while FormatHex(0x1A, 2) gives
  // "1A".
  if (width > 4) out.assign(width - 4, ' ');
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(number >> shift) & 0xF];
  return out;
}

TextOutput::~TextOutput() {
  EndHold();
  AbandonOutput();  // a file still open was never finished
  Flush();
}

void TextOutput::WriteString(std::string_view text) {
  if (holding_) {
    held_.append(text);
    return;
  }
  Emit(text);
}

void TextOutput::Emit(std::string_view text) {
  if (file_.IsOpen()) {
    fileBuffer_.append(text);
    if (fileBuffer_.size() >= 8192) FlushFile();
  } else if (std::fwrite(text.data(), 1, text.size(), console_) != text.size() && errno == EPIPE) {
    ReaderGone();
  }
}

void TextOutput::Write(char c) { WriteString(std::string_view(&c, 1)); }

void TextOutput::WriteLn() { WriteString(file_.IsOpen() ? std::string_view("\r\n") : std::string_view("\n")); }

void TextOutput::Hold() {
  EndHold();
  holding_ = true;
}

void TextOutput::Release(std::uint64_t mark) {
  if (!holding_ || mark <= released_) return;
  // Marks at or below what is already out do nothing. After Hold and "abcdef", Release(4) emits
  // "abcd" and leaves "ef" held, and TakeBack(5) then cuts it to "e".
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(mark - released_, held_.size()));
  Emit(std::string_view(held_).substr(0, count));
  held_.erase(0, count);
  released_ += count;
}

void TextOutput::TakeBack(std::uint64_t mark) {
  if (holding_ && mark >= released_ && mark - released_ < held_.size())
    held_.resize(static_cast<std::size_t>(mark - released_));
}

void TextOutput::EndHold() {
  if (!holding_) return;
  Release(Mark());
  holding_ = false;
  held_.clear();
  released_ = 0;
}

bool TextOutput::RedirectOutput(std::string_view fileName) {
  EndHold();
  if (file_.IsOpen()) RestoreOutput();
  std::fflush(console_);
  std::string path = ResolveForCreate(fileName);
  // Opening into a local leaves the current redirection state untouched when the open fails.
  OutputFile f;
  if (!f.Open(path)) return false;
  file_ = std::move(f);
  filePath_ = file_.TargetPath();
  fileFailed_ = false;
  return true;
}

void TextOutput::FlushFile() {
  // A failed write is remembered until RestoreOutput decides the file's fate, and the buffer is
  // dropped either way.
  if (!fileBuffer_.empty() && !file_.file().WriteAll(fileBuffer_.data(), fileBuffer_.size())) fileFailed_ = true;
  fileBuffer_.clear();
}

bool TextOutput::RestoreOutput() {
  EndHold();
  if (!file_.IsOpen()) return true;
  FlushFile();
  if (fileFailed_) file_.Abandon();
  else if (!file_.Commit()) fileFailed_ = true;
  filePath_.clear();
  return !fileFailed_;
}

void TextOutput::AbandonOutput() {
  EndHold();
  fileBuffer_.clear();
  file_.Abandon();
  filePath_.clear();
}

void TextOutput::Flush() {
  EndHold();
  if (file_.IsOpen()) FlushFile();
  if (std::fflush(console_) != 0 && errno == EPIPE) ReaderGone();
}

}  // namespace m2
