// The fields of the MZ header that the linker writes, from the image size,
// the relocation count and the stack and heap options.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tarvik {

struct ExeHeader {
  std::uint32_t headerSize;  // bytes: the fixed part and the relocation table, in whole pages
  std::uint16_t lastPageBytes, pages, relocations, headerParagraphs, minExtra, maxExtra, ss, sp;
};

inline ExeHeader ComputeExeHeader(std::uint16_t corePara, std::uint32_t relocationCount, std::uint16_t stackSize,
                                  std::uint16_t heapSize) {
  ExeHeader h{};
  h.headerSize = (0x1C + 4 * relocationCount + 511) & ~511u;
  h.lastPageBytes = static_cast<std::uint16_t>((corePara % 32u) * 16u);
  h.pages = static_cast<std::uint16_t>((corePara + 31u) / 32u + h.headerSize / 512u);
  h.relocations = static_cast<std::uint16_t>(relocationCount);
  h.headerParagraphs = static_cast<std::uint16_t>(h.headerSize / 16u);
  std::uint32_t stackParagraphs = (stackSize + 15u) / 16u;
  h.minExtra = static_cast<std::uint16_t>(stackParagraphs);
  // 0FFFFH asks DOS for all its memory; a sum beyond it is clamped rather than wrapped.
  h.maxExtra = heapSize == 0xFFFF ? std::uint16_t{0xFFFF}
                                  : static_cast<std::uint16_t>(std::min(stackParagraphs + heapSize, 0xFFFFu));
  h.ss = corePara;
  h.sp = stackSize;
  return h;
}

}  // namespace tarvik
