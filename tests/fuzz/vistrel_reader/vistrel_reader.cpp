// Any byte string as a debug file: vistrel reads it into its tables and, when
// that succeeds, writes the whole map; the profiler's way of scanning the
// records runs over the same bytes with its unshared name pool. Nothing may
// crash, hang or read or write out of bounds; Abort is a normal outcome.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/console.h"
#include "debuginfo/dbgformat.h"
#include "debuginfo/dbgreader.h"
#include "mapconv/mapconverter.h"

namespace {

std::FILE* Sink() {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

// Record by record on key and field layout alone, every name kept.
void ScanUnshared(std::span<const std::uint8_t> bytes) {
  using namespace m2::dbg;
  NamePool pool(2049, false);
  DbgReader reader(bytes);
  try {
    unsigned key = 0;
    std::uint16_t word = 0;
    reader.ReadDbgKey(key);
    reader.ReadDbgWord(word);
    reader.ReadDbgWord(word);
    reader.ReadDbgKey(key);
    while (!reader.dbgEof()) {
      switch (key) {
        case kModuleKey:
        case kDataModuleKey:
          reader.ReadDbgName(pool);
          reader.ReadDbgWord(word);
          reader.ReadDbgWord(word);
          break;
        case kProcKey:
          reader.ReadDbgName(pool);
          reader.ReadDbgWord(word);
          break;
        case kLineKey:
          do {
            reader.ReadDbgWord(word);
            if (word != 0) reader.ReadDbgWord(word);
          } while (word != 0 && !reader.dbgEof());
          break;
        default: return;
      }
      reader.ReadDbgKey(key);
    }
  } catch (const DbgReadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  {
    m2::TextOutput out(Sink());
    m2::mapconv::MapConverter converter(out);
    m2::dbg::DbgReader reader(bytes);
    try {
      converter.ReadDebugData(reader);
      converter.WriteMapText();
    } catch (const m2::mapconv::MapAbort&) {
    }
    out.Flush();
  }
  ScanUnshared(bytes);
  return 0;
}
