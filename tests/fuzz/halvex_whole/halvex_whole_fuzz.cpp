// The whole run's profile on a fuzzed debug file and fuzzed guest memory:
// the tables read, the stack walked at ticks all over the program's code
// over code and stack bytes the program could have written, and the
// callgrind text of the result.
// Input: words CS, IP, SS, SP, BP and the announced entry segment (12
// bytes), a word n, n bytes put at the program's load base and at SS:SP,
// then the debug file.
#include <cstdint>
#include <span>
#include <string>

#include "debuginfo/dbgreader.h"
#include "profiler/callgrind.h"
#include "profiler/pc/memory.h"
#include "profiler/wholeprofile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static m2::pc::Memory* memory = new m2::pc::Memory();
  if (size < 14) return 0;
  auto word = [data](std::size_t at) { return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8); };
  m2::profiler::TickRegisters registers{word(0), word(2), word(4), word(6), word(8)};
  const std::uint16_t announced = word(10);
  const std::size_t n = std::min<std::size_t>(word(12), size - 14);
  std::span<const std::uint8_t> image(data + 14, n);
  auto put = [&](bool clear) {
    for (std::size_t i = 0; i < n; ++i) {
      memory->Write8(announced, static_cast<std::uint16_t>(i), clear ? 0 : image[i]);
      memory->Write8(registers.ss, static_cast<std::uint16_t>(registers.sp + i), clear ? 0 : image[i]);
    }
  };
  put(false);
  struct Clear {
    decltype(put)& clear;
    ~Clear() { clear(true); }  // the next input finds the memory empty
  } cleared{put};
  m2::profiler::WholeProfile profile;
  m2::dbg::DbgReader reader(std::span<const std::uint8_t>(data + 14 + n, size - 14 - n));
  try {
    profile.Read(reader);
  } catch (const m2::profiler::WholeProfileError&) {
    return 0;
  } catch (const m2::dbg::DbgReadError&) {
    return 0;
  }
  profile.Start(announced, *memory);
  profile.Sample(registers, *memory);
  // Ticks across the program's first paragraphs, with the same stack.
  for (std::uint16_t ip = 0; ip < 0x100; ip = static_cast<std::uint16_t>(ip + 7)) {
    m2::profiler::TickRegisters r = registers;
    r.cs = announced;
    r.ip = ip;
    profile.Sample(r, *memory);
  }
  registers.cs = 0xF000;
  profile.Sample(registers, *memory);
  std::string text = m2::profiler::FormatCallgrind(profile.Collect());
  if (text.empty()) std::abort();
  return 0;
}
