/*
 * Maps a debug file's first byte to its memory model, and any other byte to nothing.
 */
#include "debuginfo/dbgformat.h"

namespace m2::dbg {

std::optional<MemoryModel> ModelFromKey(unsigned key) {
  switch (key) {
    case kLargeModelKey: return MemoryModel::Large;
    case kMediumModelKey: return MemoryModel::Medium;
    case kSmallModelKey: return MemoryModel::Small;
    default: return std::nullopt;
  }
}

}  // namespace m2::dbg
