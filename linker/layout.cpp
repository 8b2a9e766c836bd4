// Segment layout: code segments from paragraph 0 in module order, then the
// data segments, each rounded up to whole paragraphs.
#include "linker/program.h"

namespace tarvik {

void LayoutSegments(LinkContext& c) {
  std::uint32_t counter = 0;
  auto place = [&](std::uint16_t size) {
    // The paragraph counter is 16 bits: the image must stay below 1 MB.
    if (counter + size / 16u > 0xFFFF) c.Fatal("program image of 1 MB or more");
    auto para = static_cast<std::uint16_t>(counter);
    counter += size / 16u;
    return para;
  };
  for (Module& m : c.program.modules) {
    auto newSize = static_cast<std::uint16_t>((m.codeSize + 15u) & ~15u);
    if (newSize > m.codeSize) {
      Proc filler;
      filler.offset = m.codeSize;
      filler.size = static_cast<std::uint16_t>(newSize - m.codeSize);
      c.heap.Allocate(HeapModel::kProcRecord);
      c.storage.AddFiller(m, filler);
    }
    m.codeSize = newSize;
    m.codePara = place(newSize);
  }
  for (Module& m : c.program.modules) {
    auto newSize = static_cast<std::uint16_t>((m.dataSize + 15u) & ~15u);
    if (newSize > m.dataSize) {
      c.heap.Allocate(HeapModel::kDataChunkRecord);
      c.heap.Allocate(newSize - m.dataSize);
    }
    m.data.resize(newSize, 0);
    m.dataSize = newSize;
    m.dataPara = place(newSize);
  }
  std::uint8_t model = c.program.memoryModel.value_or(kLargeModel);
  if (model == kMediumModel || model == kSmallModel) {
    const Module& first = c.program.modules.front();
    for (const Module& m : c.program.modules)
      if ((m.dataPara - first.dataPara) + m.dataSize / 16 >= 4096) c.Fatal("data segment > 64k");
  }
}

}  // namespace tarvik
