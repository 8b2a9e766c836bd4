// The timer tick's share of the profile, and the statistics report.
#include <algorithm>

#include "common/lineinput.h"
#include "profiler/profiler.h"

namespace m2::profiler {

int Profiler::RowForTick(std::uint16_t cs, std::uint16_t ip) const {
  const int endRow = static_cast<int>(entryCount_) - 1;
  if (profileMode_ == ProfileMode::All) {
    // Code outside the program's modules (DOS, the BIOS) goes to the end row.
    for (int row = 0; row < endRow; ++row)
      if (table_[row].value == cs) return row;
    return endRow;
  }
  if (cs != moduleSegment_) return -1;
  // The rows come in file order, which is ascending offset order; the scan
  // is linear so that a file out of order still charges a defined row.
  int k = 0;
  while (k <= endRow && table_[k].value <= ip) ++k;
  if (k > endRow) return endRow;  // IP = FFFFH
  if (profileMode_ == ProfileMode::Proc && k == endRow) return endRow;
  return k - 1;
}

void Profiler::CountTick(std::uint16_t cs, std::uint16_t ip) {
  ++runTicks_;
  int row = RowForTick(cs, ip);
  if (row >= 0) ++table_[row].ticks;
}

void Profiler::WriteReport() {
  out_.WriteLn();
  out_.WriteString(kStatsPrompt);
  OpenOutput(out_, keyboard_);
  WriteStatistics();
  std::string path = out_.RedirectedPath();
  if (!CloseOutput(out_)) throw ReportNotWritten{path};
}

void Profiler::WriteStatistics() {
  const std::size_t endRow = --entryCount_;
  // Largest count first; equal counts keep their table order.
  std::stable_sort(table_.begin(), table_.begin() + static_cast<std::ptrdiff_t>(endRow) + 1,
                   [](const ProfileEntry& a, const ProfileEntry& b) { return a.ticks > b.ticks; });
  std::uint16_t total = 0;
  for (std::size_t row = 0; row <= endRow; ++row) {
    const ProfileEntry& e = table_[row];
    if (e.value == 0 || e.value == kEndValue) continue;
    out_.WriteString("ticks: ");
    out_.WriteCard(e.ticks, 6);
    out_.WriteString("   ");
    switch (profileMode_) {
      case ProfileMode::Proc:
        out_.WriteString("line: ");
        out_.WriteCard(e.label, 4);
        break;
      case ProfileMode::Module:
        out_.WriteString(" procedure: ");
        out_.WriteString(nameSpace_.Name(e.label));
        break;
      case ProfileMode::All:
        out_.WriteString("module: ");
        out_.WriteString(nameSpace_.Name(e.label));
        break;
    }
    out_.WriteLn();
    total = static_cast<std::uint16_t>(total + e.ticks);
  }
  out_.WriteLn();
  out_.WriteString("Total ticks in range:  ");
  out_.WriteCard(total, 6);
  out_.WriteLn();
  out_.WriteString("Total ticks for run:   ");
  out_.WriteCard(runTicks_, 6);
  out_.WriteLn();
}

}  // namespace m2::profiler
