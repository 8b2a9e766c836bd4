// The profiler's reading of a debug file: ReadSelection on a fuzzed debug
// file with fuzzed answers at the dialogue, then ticks at every row's place
// and the report's rows and totals.
// Input: byte 0 is the length n of the answers, bytes 1 and 2 the announced
// entry segment, then the n bytes typed, then the debug file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>

#include "common/console.h"
#include "common/keyboard.h"
#include "common/program.h"
#include "debuginfo/dbgreader.h"
#include "profiler/profiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size < 3) return 0;
  std::size_t typed = std::min<std::size_t>(data[0], size - 3);
  auto announced = static_cast<std::uint16_t>(data[1] | data[2] << 8);
  int fds[2];
  if (pipe(fds) != 0) return 0;
  // At most 255 bytes: the pipe takes them all at once.
  if (write(fds[1], data + 3, typed) != static_cast<ssize_t>(typed)) std::abort();
  close(fds[1]);
  {
    m2::TextOutput out(sink);
    m2::KeyboardDevice keyboard(fds[0]);
    m2::profiler::Profiler profiler(out, keyboard);
    m2::dbg::DbgReader reader(std::span<const std::uint8_t>(data + 3 + typed, size - 3 - typed));
    bool selected = false;
    try {
      profiler.ReadSelection(reader, announced);
      selected = true;
    } catch (const m2::profiler::AbandonProfile&) {
    } catch (const m2::dbg::DbgReadError&) {
    } catch (const m2::ProgramExit&) {  // the answers ran out
    }
    if (selected) {
      for (std::size_t row = 0; row < profiler.entryCount(); ++row) {
        std::uint16_t value = profiler.Entry(row).value;
        profiler.CountTick(value, value);
        profiler.CountTick(profiler.moduleSegment(), value);
        profiler.CountTick(profiler.moduleSegment(), static_cast<std::uint16_t>(value - 1));
      }
      profiler.CountTick(profiler.moduleSegment(), 0xFFFF);
      profiler.WriteStatistics();
    }
  }
  close(fds[0]);
  return 0;
}
