// Feeds arbitrary bytes to the key decoder. The first byte says after which
// bytes the wait for the rest of an escape sequence runs out. Every key that
// comes out must be one a PC keyboard can give, no more keys than bytes may
// come out, and nothing may be left pending once the input has ended.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/keydecoder.h"

namespace {

bool IsExtendedScan(std::uint8_t s) {
  return s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50) || (s >= 59 && s <= 68) ||
         s == 71 || s == 72 || s == 73 || s == 75 || s == 77 || (s >= 79 && s <= 113) || (s >= 115 && s <= 132);
}

bool IsPcKey(const m2::PcKey& k) {
  std::uint8_t c = k.character;
  if (c >= 0x80) return k.scanCode == 0;
  if (c == 0) return k.scanCode == 3 || IsExtendedScan(k.scanCode);
  if (c == 0x08 || c == 0x7F) return k.scanCode == 14;
  if (c == 0x0D) return k.scanCode == 28;
  if (c == 0x09) return k.scanCode == 15;
  if (c == 0x1B) return k.scanCode == 1;
  return k.scanCode == m2::UsScanCode(c) && k.scanCode != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t resolveMask = data[0];
  m2::KeyDecoder decoder;
  std::size_t keys = 0;
  auto drain = [&] {
    while (decoder.HasKey()) {
      if (!IsPcKey(decoder.NextKey())) std::abort();
      ++keys;
    }
  };
  for (std::size_t i = 1; i < size; ++i) {
    decoder.Feed(data[i]);
    if ((resolveMask >> (i % 8)) & 1) decoder.Resolve();
    drain();
    if (keys > i) std::abort();
  }
  decoder.Finish();
  drain();
  if (decoder.InEscape() || keys > size - 1) std::abort();
  return 0;
}
