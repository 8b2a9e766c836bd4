// Segment layout: code segments from paragraph 0 in module order, then the
// data segments, each rounded up to whole paragraphs.
#include "linker/linker.h"

namespace tarvik {

void Linker::LayoutSegments() {
  std::uint32_t counter = 0;
  auto place = [&](std::uint16_t size) {
    // The paragraph counter is 16 bits: the image must stay below 1 MB.
    if (counter + size / 16u > 0xFFFF) Fatal("program image of 1 MB or more");
    auto para = static_cast<std::uint16_t>(counter);
    counter += size / 16u;
    return para;
  };
  for (Module& m : modules_) {
    auto newSize = static_cast<std::uint16_t>((m.codeSize + 15u) & ~15u);
    if (newSize > m.codeSize) {
      Proc filler;
      filler.offset = m.codeSize;
      filler.size = static_cast<std::uint16_t>(newSize - m.codeSize);
      heap_.Allocate(HeapModel::kProcRecord);
      storage_->AddFiller(m, filler);
    }
    m.codeSize = newSize;
    m.codePara = place(newSize);
  }
  for (Module& m : modules_) {
    auto newSize = static_cast<std::uint16_t>((m.dataSize + 15u) & ~15u);
    if (newSize > m.dataSize) {
      heap_.Allocate(HeapModel::kDataChunkRecord);
      heap_.Allocate(newSize - m.dataSize);
    }
    m.data.resize(newSize, 0);
    m.dataSize = newSize;
    m.dataPara = place(newSize);
  }
  std::uint8_t model = memoryModel_.value_or(kLargeModel);
  if (model == kMediumModel || model == kSmallModel) {
    const Module& first = modules_.front();
    for (const Module& m : modules_)
      if ((m.dataPara - first.dataPara) + m.dataSize / 16 >= 4096) Fatal("data segment > 64k");
  }
}

}  // namespace tarvik
