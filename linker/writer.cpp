// The executable (MZ header, relocation table, code segments, data segments)
// and the debug information file, written in one walk over the modules, with
// the segment listing on the console.
#include <cstring>

#include "common/hostfs.h"
#include "linker/exe_header.h"
#include "linker/linker.h"

namespace tarvik {

namespace {

constexpr std::size_t kDbgNameLimit = 80;

std::uint8_t ModelKey(std::uint8_t model) { return model == kMediumModel ? 0x87 : model == kSmallModel ? 0x86 : 0x81; }

}  // namespace

void Linker::OpenOutputFiles() {
  exeName_ = mainArgument_ + ".EXE";
  if (!exeFile_.Open(m2::ResolveForCreate(exeName_))) Fatal("cannot create output file");
  out_.WriteLn();
  out_.WriteString("Writing output to file: ");
  out_.WriteString(exeName_);
  out_.WriteLn();
  dbgName_ = mainArgument_ + ".DBG";
  if (!dbgFile_.Open(m2::ResolveForCreate(dbgName_))) Fatal("cannot create .DBG file");
  outBuffer_.assign(kOutBufferSize, 0);
  dbgBuffer_.assign(kDbgBufferSize, 0);
  outFill_ = dbgFill_ = 0;
}

void Linker::OutputWriteError() {
  exeFile_.Abandon();
  dbgFile_.Abandon();
  Fatal("error writing to output file");
}

void Linker::FlushOutput() {
  if (outFill_ == 0) return;
  if (!exeFile_.file().WriteAll(outBuffer_.data(), outFill_)) OutputWriteError();
  outFill_ = 0;
}

void Linker::OutBytes(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return;  // an empty segment may have no bytes at all
  if (kOutBufferSize - outFill_ < size) {
    // A block that does not fit goes out with a write of its own.
    FlushOutput();
    if (!exeFile_.file().WriteAll(bytes, size)) OutputWriteError();
    return;
  }
  std::memcpy(outBuffer_.data() + outFill_, bytes, size);
  outFill_ += size;
}

// A relocation entry (offset + shift, segment) for each fix of a list, put
// in the buffer as many at a time as it has room for.
void Linker::OutRelocations(const std::vector<std::uint16_t>& fixes, std::uint16_t shift, std::uint16_t segment) {
  const std::uint8_t segmentLow = static_cast<std::uint8_t>(segment),
                     segmentHigh = static_cast<std::uint8_t>(segment >> 8);
  const std::uint16_t* next = fixes.data();
  std::size_t left = fixes.size();
  while (left > 0) {
    if (kOutBufferSize - outFill_ < 4) FlushOutput();
    const std::size_t take = std::min(left, (kOutBufferSize - outFill_) / 4);
    std::uint8_t* out = outBuffer_.data() + outFill_;
    for (std::size_t i = 0; i < take; ++i) {
      const auto offset = static_cast<std::uint16_t>(next[i] + shift);
      out[0] = static_cast<std::uint8_t>(offset);
      out[1] = static_cast<std::uint8_t>(offset >> 8);
      out[2] = segmentLow;
      out[3] = segmentHigh;
      out += 4;
    }
    outFill_ += 4 * take;
    next += take;
    left -= take;
  }
}

void Linker::OutZeros(std::size_t n) {
  while (n > 0) {
    if (outFill_ == kOutBufferSize) FlushOutput();
    std::size_t take = std::min(n, kOutBufferSize - outFill_);
    std::memset(outBuffer_.data() + outFill_, 0, take);
    outFill_ += take;
    n -= take;
  }
}

void Linker::FlushDbg() {
  if (dbgFill_ == 0) return;
  if (!dbgFile_.file().WriteAll(dbgBuffer_.data(), dbgFill_)) OutputWriteError();
  dbgFill_ = 0;
}

void Linker::DbgName(std::string_view name) {
  std::size_t length = std::min(name.size(), kDbgNameLimit);
  if (const void* nul = std::memchr(name.data(), 0, length))
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - name.data());
  DbgNameOfLength(name.data(), length);
}

// A procedure's record: its name from the pool and its offset. Most go
// straight into the buffer, which has room for the longest.
void Linker::DbgProcRecord(const char* name, std::size_t length, std::uint16_t offset) {
  length = std::min(length, kDbgNameLimit);
  if (kDbgBufferSize - dbgFill_ < kDbgNameLimit + 4) {
    DbgByte(0x84);
    DbgNameOfLength(name, length);
    DbgWord(offset);
    return;
  }
  std::uint8_t* out = dbgBuffer_.data() + dbgFill_;
  out[0] = 0x84;
  std::memcpy(out + 1, name, length);
  out[length + 1] = 0;
  out[length + 2] = static_cast<std::uint8_t>(offset);
  out[length + 3] = static_cast<std::uint8_t>(offset >> 8);
  dbgFill_ += length + 4;
}

void Linker::DbgNameOfLength(const char* name, std::size_t length) {
  if (kDbgBufferSize - dbgFill_ > length) {
    std::memcpy(dbgBuffer_.data() + dbgFill_, name, length);
    dbgFill_ += length;
  } else {
    for (std::size_t i = 0; i < length; ++i) DbgByte(static_cast<std::uint8_t>(name[i]));
  }
  DbgByte(0);
}

// A segment's record in the debug file and its line in the listing.
void Linker::Segment(std::uint8_t key, std::string_view kind, const std::string& name, std::uint16_t para,
                     std::uint16_t size) {
  DbgByte(key);
  DbgName(name);
  DbgWord(para);
  DbgWord(size);
  out_.WriteHex(para, 7);
  out_.WriteHex(size, 6);
  out_.WriteString(kind);
  out_.WriteString(name);
  out_.WriteLn();
}

void Linker::WriteExecutable() {
  const std::uint8_t model = memoryModel_.value_or(kLargeModel);
  Module& main = modules_.front();

  const ExeHeader h = ComputeExeHeader(corePara_, relocationCount_, options_.stackSize, options_.heapSize);
  const std::uint16_t bodyOffset = ProcOffset(main, 0);
  std::uint16_t entryIp = bodyOffset, entryCs = main.codePara;
  if (model == kSmallModel) {
    entryIp = static_cast<std::uint16_t>(bodyOffset + 16 * main.codePara);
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
  for (Module& m : modules_) {
    BringTablesIn(m, kFixTables);
    // The code segment's data-segment word first, then the segment word of
    // each far pointer in the code, each data fix, and the segment word of
    // each procedure pointer in the data.
    OutWord(0);
    OutWord(m.codePara);
    OutRelocations(m.codeFixes, kFarPointerSegment, m.codePara);
    OutRelocations(m.dataFixes, 0, m.dataPara);
    OutRelocations(m.procFixes, kFarPointerSegment, m.dataPara);
    written += 4 * static_cast<std::uint32_t>(1 + m.codeFixes.size() + m.dataFixes.size() + m.procFixes.size());
    PutTablesAway(m, kFixTables, TablesState::NotNeededAgain);
  }
  OutZeros(h.headerSize - written);

  DbgByte(ModelKey(model));
  DbgWord(entryIp);
  DbgWord(entryCs);

  out_.WriteString("Segment  Size  Kind  Name");
  out_.WriteLn();
  const bool sharedData = model == kMediumModel || model == kSmallModel;
  for (Module& m : modules_) {
    Segment(0x82, "   C    ", m.name, m.codePara, m.codeSize);
    OutWord(sharedData ? main.dataPara : m.dataPara);
    if (options_.useSwap) ReadImage(m);
    BringTablesIn(m, kProcTables);
    // The image of a .BIN module starts right after the data-segment word;
    // until now its first entry held the image's entry point.
    if (m.isBinary) m.procs.front().offset = 2;
    const std::uint8_t* code = CodeBytes(m);
    // The line entries of each procedure, in file order.
    std::vector<std::uint32_t> lineStart, lineOrder;
    if (!m.lines.empty()) {
      lineStart.assign(m.procs.size() + 1, 0);
      for (const LineRecord& l : m.lines) ++lineStart[l.proc + 1];
      for (std::size_t i = 1; i < lineStart.size(); ++i) lineStart[i] += lineStart[i - 1];
      lineOrder.resize(m.lines.size());
      std::vector<std::uint32_t> next(lineStart.begin(), lineStart.end() - 1);
      for (std::uint32_t i = 0; i < m.lines.size(); ++i) lineOrder[next[m.lines[i].proc]++] = i;
    }
    // The procedures' bytes follow the data-segment word in list order; an
    // object module's lie one after the other from offset 2, and then go
    // out in one piece.
    std::uint32_t end = 2;
    for (const Proc& p : m.procs) {
      if (p.size == 0) continue;
      if (p.offset != end) {
        end = 0;
        break;
      }
      end += p.size;
    }
    const bool inOnePiece = end != 0;
    if (inOnePiece) OutBytes(code + 2, end - 2);
    std::size_t nameAt = 0;  // the names follow one another in list order
    for (std::size_t i = 0; i < m.procs.size(); ++i) {
      const Proc& p = m.procs[i];
      if (p.nameLength > 0) {
        DbgProcRecord(m.procNames.data() + nameAt, p.nameLength, p.offset);
        nameAt += p.nameLength + 1u;
      }
      if (p.size == 0) continue;
      if (!inOnePiece) OutBytes(code + p.offset, p.size);
      if (!lineStart.empty() && lineStart[i] != lineStart[i + 1]) {
        DbgByte(0x85);
        for (std::uint32_t k = lineStart[i]; k < lineStart[i + 1]; ++k) {
          DbgWord(m.lines[lineOrder[k]].entry.line);
          DbgWord(m.lines[lineOrder[k]].entry.offset);
        }
        DbgWord(0);
      }
    }
    PutTablesAway(m, kProcTables, TablesState::NotNeededAgain);
  }
  for (const Module& m : modules_) {
    Segment(0x83, "   D    ", m.name, m.dataPara, m.dataSize);
    OutBytes(m.data.data(), m.dataSize);
  }
}

void Linker::CloseOutputFiles() {
  FlushOutput();
  if (!exeFile_.Finish()) OutputWriteError();
  FlushDbg();
  if (!dbgFile_.Finish()) OutputWriteError();
  // Both complete: they take their targets' places together. Another link
  // into the same folder puts its pair in place before or after this one,
  // never between the two renames, so the pair is always one link's.
  m2::DirectoryLock pairLock(exeFile_.TargetPath());
  if (!exeFile_.Place() || !dbgFile_.Place()) OutputWriteError();
}

}  // namespace tarvik
