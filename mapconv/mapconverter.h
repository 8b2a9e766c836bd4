// vistrel, the map converter: reads a program's debug information file into
// its symbol tables and writes the text map (.MAP) in the classic DOS linker
// layout. One MapConverter holds everything a run needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/program.h"
#include "debuginfo/dbgformat.h"
#include "debuginfo/dbgreader.h"

namespace m2::mapconv {

inline constexpr std::size_t kNameSpaceSize = 8193;  // indices 0 to 8192
inline constexpr unsigned kMaxModules = 255;
inline constexpr unsigned kMaxProcs = 2048;
// Width of a name column of the map (PadField).
inline constexpr std::size_t kFieldWidth = 23;

inline constexpr std::string_view kBanner = "VISTREL V2.0 ";
inline constexpr std::string_view kUsage = " usage: VISTREL file";

// A stop through Abort: the message still has to be written, then the
// program halts (exit code 7).
struct MapAbort {
  std::string message;
};
// The location that the HALT report after an abort names.
inline constexpr m2::StopSite kAbortStop{0x0000, 0x0014};

[[noreturn]] void Abort(std::string_view message);

struct LineNode {
  std::uint16_t line = 0;
  std::uint16_t offset = 0;  // within the module's code segment
};

struct MapModule {
  dbg::NameIndex name = 0;
  std::uint16_t dataPara = 0;  // 0 while no data module record came
  std::uint16_t dataSize = 0;
  std::uint16_t codePara = 0;
  std::uint16_t codeSize = 0;
  // The line entries of all the module's procedures, in file order.
  std::vector<LineNode> lines;
};

struct MapProc {
  dbg::NameIndex name = 0;
  dbg::NameIndex ownerModule = 0;
  std::uint16_t offset = 0;
  std::uint16_t codePara = 0;  // the module's, copied when the record is read
};

// The names of the pool in ByName's order: byte by byte as unsigned values,
// a name that is a prefix of another first. Equal names get equal ranks, so
// comparing ranks gives exactly what comparing the names gives.
class NameOrder {
 public:
  // Ranks the names at the given indices (other indices rank as 0).
  void Build(const dbg::NamePool& names, std::vector<dbg::NameIndex> indices);
  std::uint32_t Rank(dbg::NameIndex index) const { return index < rank_.size() ? rank_[index] : 0; }

 private:
  std::vector<std::uint32_t> rank_;
};

// Compares two names as ByName does: -1, 0 or 1.
int CompareNames(std::string_view a, std::string_view b);

// Whether entry a may stand before entry b.
using ProcOrder = bool (*)(const MapProc& a, const MapProc& b, const NameOrder& names);
// Module names first, then procedure names.
bool ByName(const MapProc& a, const MapProc& b, const NameOrder& names);
// Code paragraph, then offset.
bool ByValue(const MapProc& a, const MapProc& b, const NameOrder& names);

// Default file names: the argument with ".dbg" or ".map" appended.
std::string DbgFileName(std::string_view argument);
std::string MapFileName(std::string_view argument);

class MapConverter {
 public:
  explicit MapConverter(TextOutput& out) : out_(out), nameSpace_(kNameSpaceSize, true), procs_(kMaxProcs + 1) {}

  // Reads the debug file into the tables. Every fault ends in Abort.
  void ReadDebugFile(const std::string& dbgFileName);
  // The same from a reader already positioned at the start of the data.
  void ReadDebugData(dbg::DbgReader& reader);
  // Sorts procedure entries 1 to mapProcCount in place; the order of
  // entries that compare equal is fixed by the algorithm.
  void SortProcs(ProcOrder compare);
  // Writes the whole map file from the tables.
  void WriteMapFile(const std::string& mapFileName);
  // The text of the map, to wherever the output goes now.
  void WriteMapText();

  // The tables, entry 0 unused.
  bool isLarge() const { return isLarge_; }
  bool isSmall() const { return isSmall_; }
  std::uint16_t entryOffset() const { return entryOffset_; }
  std::uint16_t entrySegment() const { return entrySegment_; }
  unsigned mapModuleCount() const { return mapModuleCount_; }
  unsigned mapProcCount() const { return mapProcCount_; }
  const MapModule& Module(unsigned entry) const { return modules_[entry]; }
  const MapProc& Proc(unsigned entry) const { return procs_[entry]; }
  const dbg::NamePool& NameSpace() const { return nameSpace_; }
  // The order of the names read, for ByName.
  const NameOrder& Order() const { return nameOrder_; }
  std::string_view Name(dbg::NameIndex index) const { return nameSpace_.Name(index); }

 private:
  void ReadRecords(dbg::DbgReader& reader);
  void ReadModuleGroup(dbg::DbgReader& reader, unsigned& key);
  void ReadDataModule(dbg::DbgReader& reader, unsigned& key);

  void WriteSegmentLine(std::uint16_t para, std::uint16_t stopPara, std::uint16_t length, std::string_view name,
                        std::string_view className);
  void WriteProcLines();
  void WriteCodeAddress(std::uint16_t codePara, std::uint16_t offset);
  void WriteLineNumbers(const MapModule& m);
  std::string PadField(std::string_view s) const;

  TextOutput& out_;
  dbg::NamePool nameSpace_;
  bool isLarge_ = false;
  bool isSmall_ = false;
  std::uint16_t entryOffset_ = 0;
  std::uint16_t entrySegment_ = 0;
  std::array<MapModule, kMaxModules + 1> modules_{};
  unsigned mapModuleCount_ = 0;
  std::vector<MapProc> procs_;
  unsigned mapProcCount_ = 0;
  NameOrder nameOrder_;
  // The host file the tables were read from, so that the map never replaces it.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> dbgFileId_;
};

// The program: banner, argument, read, write. Returns the exit code of a
// complete run or of the usage text; stops through MapAbort otherwise.
int RunVistrel(TextOutput& out, std::vector<std::string> arguments);

}  // namespace m2::mapconv
