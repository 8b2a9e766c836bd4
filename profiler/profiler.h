// halvex, the profiler: what to profile (the selection dialogue over the
// program's debug information file), the profile table that the timer tick
// charges, and the statistics report. One Profiler holds all of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/keyboard.h"
#include "debuginfo/dbgreader.h"

namespace m2::profiler {

// The names kept for the report: indices 0 to 2048, equal names not shared.
inline constexpr std::size_t kNameSpaceSize = 2049;
// Rows 0 to 1024 of the profile table.
inline constexpr std::size_t kTableRows = 1025;
// Rows that can come from the debug file: all but row 0 and the end row.
inline constexpr std::size_t kMaxSelectedRows = kTableRows - 2;
// Longest name the dialogue takes (the typed names are 81 characters).
inline constexpr std::size_t kTypedNameSize = 81;
// The value of the end row: everything from there to the end of the segment.
inline constexpr std::uint16_t kEndValue = 0xFFFF;

inline constexpr std::string_view kQuestion = "profile All, a Module or a Proc? (a/m/p): ";
inline constexpr std::string_view kModulePrompt = "Module to be profiled: ";
inline constexpr std::string_view kProcModulePrompt = "Module of procedure to be profiled: ";
inline constexpr std::string_view kProcPrompt = "Procedure to be profiled: ";
inline constexpr std::string_view kStatsPrompt = "Filename for stats ";

// The messages of an abandoned selection.
inline constexpr std::string_view kCannotOpenDbg = "cannot open .DBG file";
inline constexpr std::string_view kBadMapFile = "bad map file";
inline constexpr std::string_view kBadKey = "bad key in map file";
inline constexpr std::string_view kModuleNotFound = "specified module not found in map file";
inline constexpr std::string_view kProcNotFound = "specified procedure not found in map file";
inline constexpr std::string_view kNoLineInfo = "no line information found for this procedure";
inline constexpr std::string_view kTableFull = "too many entries for the profile table";
// The report file could not be written completely (it is removed).
inline constexpr std::string_view kReportNotWritten = "error writing stats file";

enum class ProfileMode { All, Module, Proc };

struct ProfileEntry {
  std::uint16_t value = 0;  // where the row's code begins (paragraph or offset)
  std::uint16_t label = 0;  // name index, or the line number in a Proc selection
  std::uint16_t ticks = 0;  // wraps after 65535
  friend bool operator==(const ProfileEntry&, const ProfileEntry&) = default;
};

// AbandonProfile: the selection stops with this message and the program
// runs on unprofiled.
struct AbandonProfile {
  std::string message;
};

// The report file could not be written completely.
struct ReportNotWritten {
  std::string path;  // the host file, to be removed
};

class Profiler {
 public:
  Profiler(TextOutput& out, KeyboardDevice& keyboard);

  // ReadSelection: opens the debug file, holds the dialogue and fills the
  // profile table. `announcedEntrySegment` is DX of the start signal. Throws
  // AbandonProfile; the file is closed however it ends.
  void ReadSelection(const std::string& dbgPath, std::uint16_t announcedEntrySegment);
  // The same over a reader at the start of the file's data.
  void ReadSelection(dbg::DbgReader& reader, std::uint16_t announcedEntrySegment);

  // The timer tick: the interrupted CS:IP charged to its row.
  void CountTick(std::uint16_t cs, std::uint16_t ip);
  // The row a tick at CS:IP goes to, or -1 for none.
  int RowForTick(std::uint16_t cs, std::uint16_t ip) const;

  // WriteReport: sorts the rows by their ticks, asks for the file, writes.
  // Throws ReportNotWritten when the file could not be written.
  void WriteReport();
  // The report without the file dialogue: sorts the rows and writes them
  // and the totals to wherever the output goes now. Once only.
  void WriteStatistics();

  ProfileMode profileMode() const { return profileMode_; }
  std::size_t entryCount() const { return entryCount_; }
  const ProfileEntry& Entry(std::size_t row) const { return table_[row]; }
  std::uint16_t moduleSegment() const { return moduleSegment_; }
  std::uint16_t loadBase() const { return loadBase_; }
  std::uint16_t runTicks() const { return runTicks_; }
  std::string_view Name(dbg::NameIndex index) const { return nameSpace_.Name(index); }

 private:
  void AskSelection();
  std::string AskName(std::string_view prompt);
  void ReadAll(dbg::DbgReader& reader);
  void FindModule(dbg::DbgReader& reader, unsigned& key);
  void ReadModuleProcs(dbg::DbgReader& reader);
  void ReadProcLines(dbg::DbgReader& reader);
  void AddRow(std::uint16_t value, std::uint16_t label);

  TextOutput& out_;
  KeyboardDevice& keyboard_;
  ProfileMode profileMode_ = ProfileMode::All;
  std::string moduleName_;
  std::string procName_;
  dbg::NamePool nameSpace_;
  std::array<ProfileEntry, kTableRows> table_{};
  std::size_t entryCount_ = 0;
  std::uint16_t moduleSegment_ = 0;
  std::uint16_t loadBase_ = 0;
  std::uint16_t runTicks_ = 0;
};

}  // namespace m2::profiler
