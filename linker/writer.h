// The executable's and the debug information file's writer: their files,
// written beside their targets and put in their places together once both
// are complete, and the buffers that let the link write them with few
// system calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/outputfile.h"

namespace tarvik {

class OutputWriter {
 public:
  explicit OutputWriter(m2::TextOutput& out) : out_(out) {}
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Opens `mainName`.EXE and `mainName`.DBG, with the console's "Writing
  // output" line between them. A stop (here or while writing) is at
  // `filePos`, where the object reader ended.
  void Open(const std::string& mainName, std::uint16_t filePos);
  // Writes out what waits, closes both files and puts them in their places.
  void Close();

  // The executable.
  void OutBytes(const std::uint8_t* bytes, std::size_t size);
  void OutWord(std::uint16_t word) {
    if (outFill_ + 2 > kOutBufferSize) FlushOutput();
    outBuffer_[outFill_++] = static_cast<std::uint8_t>(word);
    outBuffer_[outFill_++] = static_cast<std::uint8_t>(word >> 8);
  }
  void OutZeros(std::size_t n);
  // A relocation entry (offset + shift, segment) for each fix of a list.
  void OutRelocations(const std::vector<std::uint16_t>& fixes, std::uint16_t shift, std::uint16_t segment);

  // The debug information file.
  void DbgByte(std::uint8_t b) {
    if (dbgFill_ == kDbgBufferSize) FlushDbg();
    dbgBuffer_[dbgFill_++] = b;
  }
  void DbgWord(std::uint16_t word) {
    DbgByte(static_cast<std::uint8_t>(word));
    DbgByte(static_cast<std::uint8_t>(word >> 8));
  }
  void DbgName(std::string_view name);
  // A procedure's record: its name and its offset.
  void DbgProcRecord(const char* name, std::size_t length, std::uint16_t offset);

 private:
  // Buffers large enough that writing costs few system calls.
  static constexpr std::size_t kOutBufferSize = 32768;
  static constexpr std::size_t kDbgBufferSize = 16384;
  void FlushOutput();
  void FlushDbg();
  void DbgNameOfLength(const char* name, std::size_t length);
  [[noreturn]] void Fatal(const char* message) const;
  [[noreturn]] void OutputWriteError();

  m2::TextOutput& out_;
  std::uint16_t filePos_ = 0;
  std::string exeName_, dbgName_;
  // Each is written beside its target and put in its place, the two
  // together, only when both are complete (OutputFile).
  m2::OutputFile exeFile_, dbgFile_;
  std::vector<std::uint8_t> outBuffer_, dbgBuffer_;
  std::size_t outFill_ = 0, dbgFill_ = 0;
};

}  // namespace tarvik
