// WriteMapFile: the text map in the classic DOS linker layout. All address
// arithmetic is 16-bit, as the map's four-digit fields show it.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "common/hostfs.h"
#include "mapconv/mapconverter.h"

namespace m2::mapconv {

namespace {

std::uint16_t Word(unsigned value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

// A segment name: the class letter followed by the module name.
std::string SegmentName(char letter, std::string_view moduleName) {
  std::string name(1, letter);
  name.append(moduleName);
  return name;
}

// Four upper-case hexadecimal digits.
std::string H(std::uint16_t value) { return FormatHex(value, 4); }

}  // namespace

std::string MapConverter::PadField(std::string_view s) const {
  std::string field(s);
  if (field.size() < kFieldWidth) field.append(kFieldWidth - field.size(), ' ');
  return field;
}

void MapConverter::WriteSegmentLine(std::uint16_t para, std::uint16_t stopPara, std::uint16_t length,
                                    std::string_view name, std::string_view className) {
  out_.Write(' ');
  out_.WriteString(H(para));
  out_.WriteString("0H ");
  out_.WriteString(H(stopPara));
  out_.WriteString("FH 0");
  out_.WriteString(H(length));
  out_.WriteString("H ");
  out_.WriteString(PadField(name));
  out_.WriteString(className);
  out_.WriteLn();
}

// CODE(m, o): in the small model every module's code lies in the one code
// segment that starts at the first module's paragraph.
void MapConverter::WriteCodeAddress(std::uint16_t codePara, std::uint16_t offset) {
  if (isSmall_) {
    out_.WriteString(H(modules_[1].codePara));
    out_.Write(':');
    out_.WriteString(H(Word(codePara * 16u + offset)));
  } else {
    out_.WriteString(H(codePara));
    out_.Write(':');
    out_.WriteString(H(offset));
  }
}

void MapConverter::WriteProcLines() {
  for (unsigned k = 1; k <= mapProcCount_; ++k) {
    const MapProc& p = procs_[k];
    out_.Write(' ');
    WriteCodeAddress(p.codePara, p.offset);
    out_.WriteString("       ");
    out_.WriteString(Name(p.ownerModule));
    out_.Write('_');
    out_.WriteString(Name(p.name));
    out_.WriteLn();
  }
}

void MapConverter::WriteLineNumbers(const MapModule& m) {
  std::string_view name = Name(m.name);
  out_.WriteString("Line numbers for ");
  out_.WriteString(name);
  out_.WriteString(".M2O(");
  out_.WriteString(name);
  out_.WriteString(".MOD) segment ");
  out_.WriteString(PadField(SegmentName('C', name)));
  out_.WriteLn();
  out_.WriteLn();
  std::size_t written = 0;
  for (const LineNode& entry : m.lines) {
    out_.WriteCard(entry.line, 6);
    out_.Write(' ');
    WriteCodeAddress(m.codePara, entry.offset);
    if (++written % 4 == 0) out_.WriteLn();
  }
  if (written % 4 != 0) out_.WriteLn();
  out_.WriteLn();
}

void MapConverter::WriteMapFile(const std::string& mapFileName) {
  // A name with a second dot (prog.dbg.map) can match the debug file itself
  // in the DOS way; creating the map must not destroy what it was made from.
  struct stat st {};
  if (dbgFileId_ && ::stat(ResolveForCreate(mapFileName).c_str(), &st) == 0 &&
      std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino) == *dbgFileId_) {
    Abort("cannot create .MAP file");
  }
  // The map is written beside its target and takes its place only when
  // complete: a stop on the way or Ctrl-C leaves the previous map.
  if (!out_.RedirectOutput(mapFileName)) Abort("cannot create .MAP file");
  WriteMapText();
  // A full disk shows only now, when the last of the text goes out.
  if (!out_.RestoreOutput()) Abort("error writing .MAP file");
}

void MapConverter::WriteMapText() {
  out_.WriteLn();
  out_.WriteLn();
  out_.WriteString(" Start  Stop   Length Name                   Class");
  out_.WriteLn();

  // Entry 0 is never used and stays zero, so an empty table shows zeros.
  const MapModule& m1 = modules_[1];
  const MapModule& mN = modules_[mapModuleCount_];
  if (isSmall_) {
    WriteSegmentLine(m1.codePara, Word(mN.codePara + mN.codeSize / 16u - 1u),
                     Word((mN.codePara - m1.codePara) * 16u + mN.codeSize), "CODESEG", "PROG");
  } else {
    for (unsigned k = 1; k <= mapModuleCount_; ++k) {
      const MapModule& m = modules_[k];
      WriteSegmentLine(m.codePara, Word(m.codePara + m.codeSize / 16u - 1u), m.codeSize, SegmentName('C', Name(m.name)),
                       "PROG");
    }
  }
  if (isLarge_) {
    for (unsigned k = 1; k <= mapModuleCount_; ++k) {
      const MapModule& m = modules_[k];
      WriteSegmentLine(m.dataPara, Word(m.dataPara + m.dataSize / 16u - 1u), m.dataSize, SegmentName('D', Name(m.name)),
                       "DATA");
    }
  } else {
    WriteSegmentLine(m1.dataPara, Word(mN.dataPara + mN.dataSize / 16u - 1u),
                     Word((mN.dataPara - m1.dataPara) * 16u + mN.dataSize), "DATASEG", "DATA");
  }

  out_.WriteLn();
  out_.WriteString(" Origin   Group");
  out_.WriteLn();
  out_.Write(' ');
  out_.WriteString(H(m1.dataPara));
  out_.WriteString(":0   DGROUP");
  out_.WriteLn();
  out_.Write(' ');
  out_.WriteString(H(m1.codePara));
  out_.WriteString(":0   PGROUP");
  out_.WriteLn();
  out_.WriteLn();

  SortProcs(ByName);
  out_.WriteString("  Address         Publics by Name");
  out_.WriteLn();
  out_.WriteLn();
  WriteProcLines();

  out_.WriteLn();
  SortProcs(ByValue);
  out_.WriteString("  Address         Publics by Value");
  out_.WriteLn();
  out_.WriteLn();
  WriteProcLines();

  out_.WriteLn();
  out_.WriteString("Program entry point at ");
  out_.WriteString(H(entrySegment_));
  out_.Write(':');
  out_.WriteString(H(entryOffset_));
  out_.WriteLn();
  out_.WriteLn();

  for (unsigned k = 1; k <= mapModuleCount_; ++k) {
    if (!modules_[k].lines.empty()) WriteLineNumbers(modules_[k]);
  }
}

}  // namespace m2::mapconv
