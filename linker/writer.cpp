// The executable (MZ header, relocation table, code segments, data segments)
// and the debug information file, written in one walk over the modules, with
// the segment listing on the console.
#include <unistd.h>

#include "common/hostfs.h"
#include "linker/exe_header.h"
#include "linker/linker.h"

namespace tarvik {

namespace {

constexpr std::size_t kOutBufferSize = 8192;
constexpr std::size_t kDbgBufferSize = 1024;
constexpr std::size_t kDbgNameLimit = 80;

std::uint8_t ModelKey(std::uint8_t model) {
  return model == kMediumModel ? 0x87 : model == kSmallModel ? 0x86 : 0x81;
}

}  // namespace

void Linker::OpenOutputFiles() {
  exeName_ = mainArgument_ + ".EXE";
  exeHostPath_ = m2::ResolveForCreate(exeName_);
  exeFile_ = m2::File::Create(exeHostPath_);
  if (!exeFile_.IsOpen()) Fatal("cannot create output file");
  out_.WriteLn();
  out_.WriteString("Writing output to file: ");
  out_.WriteString(exeName_);
  out_.WriteLn();
  dbgName_ = mainArgument_ + ".DBG";
  dbgHostPath_ = m2::ResolveForCreate(dbgName_);
  dbgFile_ = m2::File::Create(dbgHostPath_);
  if (!dbgFile_.IsOpen()) Fatal("cannot create .DBG file");
  outBuffer_.clear();
  outBuffer_.reserve(kOutBufferSize);
  dbgBuffer_.clear();
  dbgBuffer_.reserve(kDbgBufferSize);
}

void Linker::OutputWriteError() {
  exeFile_.Close();
  dbgFile_.Close();
  ::unlink(exeHostPath_.c_str());
  ::unlink(dbgHostPath_.c_str());
  Fatal("error writing to output file");
}

void Linker::FlushOutput() {
  if (outBuffer_.empty()) return;
  if (!exeFile_.WriteAll(outBuffer_.data(), outBuffer_.size())) OutputWriteError();
  outBuffer_.clear();
}

void Linker::OutBytes(const std::uint8_t* bytes, std::size_t size) {
  if (kOutBufferSize - outBuffer_.size() < size) {
    // A block that does not fit goes out with a write of its own.
    FlushOutput();
    if (!exeFile_.WriteAll(bytes, size)) OutputWriteError();
    return;
  }
  outBuffer_.insert(outBuffer_.end(), bytes, bytes + size);
}

void Linker::OutWord(std::uint16_t word) {
  std::uint8_t bytes[2] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
  if (outBuffer_.size() + 2 > kOutBufferSize) FlushOutput();
  outBuffer_.insert(outBuffer_.end(), bytes, bytes + 2);
}

void Linker::OutZeros(std::size_t n) {
  while (n > 0) {
    if (outBuffer_.size() == kOutBufferSize) FlushOutput();
    std::size_t take = std::min(n, kOutBufferSize - outBuffer_.size());
    outBuffer_.insert(outBuffer_.end(), take, 0);
    n -= take;
  }
}

void Linker::FlushDbg() {
  if (dbgBuffer_.empty()) return;
  if (!dbgFile_.WriteAll(dbgBuffer_.data(), dbgBuffer_.size())) OutputWriteError();
  dbgBuffer_.clear();
}

void Linker::DbgByte(std::uint8_t b) {
  if (dbgBuffer_.size() == kDbgBufferSize) FlushDbg();
  dbgBuffer_.push_back(b);
}

void Linker::DbgWord(std::uint16_t word) {
  DbgByte(static_cast<std::uint8_t>(word));
  DbgByte(static_cast<std::uint8_t>(word >> 8));
}

void Linker::DbgName(std::string_view name) {
  for (std::size_t i = 0; i < name.size() && i < kDbgNameLimit && name[i] != '\0'; ++i)
    DbgByte(static_cast<std::uint8_t>(name[i]));
  DbgByte(0);
}

void Linker::WriteExecutable() {
  const std::uint8_t model = memoryModel_.value_or(kLargeModel);
  Module& main = modules_.front();

  const ExeHeader h = ComputeExeHeader(corePara_, relocationCount_, options_.stackSize, options_.heapSize);
  const Proc& body = ProcP(main, 0);
  std::uint16_t entryIp = body.offset, entryCs = main.codePara;
  if (model == kSmallModel) {
    entryIp = static_cast<std::uint16_t>(body.offset + 16 * main.codePara);
    entryCs = 0;
  }
  OutWord(0x5A4D);
  OutWord(h.lastPageBytes);
  OutWord(h.pages);
  OutWord(h.relocations);
  OutWord(h.headerParagraphs);
  OutWord(h.minExtra);
  OutWord(h.maxExtra);
  OutWord(h.ss);
  OutWord(h.sp);
  OutWord(0);
  OutWord(entryIp);
  OutWord(entryCs);
  OutWord(0x001C);
  OutWord(0);
  std::uint32_t written = 0x1C;
  for (const Module& m : modules_) {
    for (std::uint16_t o : m.codeFixes) { OutWord(o); OutWord(m.codePara); }
    for (std::uint16_t o : m.dataFixes) { OutWord(o); OutWord(m.dataPara); }
    for (std::uint16_t o : m.procFixes) { OutWord(o); OutWord(m.dataPara); }
    written += 4 * static_cast<std::uint32_t>(m.codeFixes.size() + m.dataFixes.size() + m.procFixes.size());
  }
  OutZeros(h.headerSize - written);

  DbgByte(ModelKey(model));
  DbgWord(entryIp);
  DbgWord(entryCs);

  out_.WriteString("Segment  Size  Kind  Name");
  out_.WriteLn();
  const bool sharedData = model == kMediumModel || model == kSmallModel;
  for (Module& m : modules_) {
    DbgByte(0x82);
    DbgName(m.name);
    DbgWord(m.codePara);
    DbgWord(m.codeSize);
    out_.WriteHex(m.codePara, 7);
    out_.WriteHex(m.codeSize, 6);
    out_.WriteString("   C    ");
    out_.WriteString(m.name);
    out_.WriteLn();
    OutWord(sharedData ? main.dataPara : m.dataPara);
    if (options_.useSwap && !swap_.ReadAt(m.swapPos, m.codeSize)) Fatal("error reading swap file");
    // The image of a .BIN module starts right after the data-segment word;
    // until now its first entry held the image's entry point.
    if (m.isBinary) m.procs.front().offset = 2;
    const std::uint8_t* code = CodeBytes(m);
    for (const Proc& p : m.procs) {
      if (!p.name.empty()) {
        DbgByte(0x84);
        DbgName(p.name);
        DbgWord(p.offset);
      }
      if (p.size == 0) continue;
      OutBytes(code + p.offset, p.size);
      if (!p.lines.empty()) {
        DbgByte(0x85);
        for (const LineEntry& e : p.lines) {
          DbgWord(e.line);
          DbgWord(e.offset);
        }
        DbgWord(0);
      }
    }
  }
  for (const Module& m : modules_) {
    DbgByte(0x83);
    DbgName(m.name);
    DbgWord(m.dataPara);
    DbgWord(m.dataSize);
    out_.WriteHex(m.dataPara, 7);
    out_.WriteHex(m.dataSize, 6);
    out_.WriteString("   D    ");
    out_.WriteString(m.name);
    out_.WriteLn();
    OutBytes(m.data.data(), m.dataSize);
  }
}

void Linker::CloseOutputFiles() {
  FlushOutput();
  if (!exeFile_.Close()) OutputWriteError();
  FlushDbg();
  if (!dbgFile_.Close()) OutputWriteError();
}

}  // namespace tarvik
