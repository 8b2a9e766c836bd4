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

std::uint8_t KeyOfModel(MemoryModel model) {
  switch (model) {
    case MemoryModel::Large: return kLargeModelKey;
    case MemoryModel::Medium: return kMediumModelKey;
    case MemoryModel::Small: return kSmallModelKey;
  }
  return kLargeModelKey;
}

}  // namespace m2::dbg
