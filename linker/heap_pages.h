// The heap of a link that holds its tables in memory, backed by large pages.
#pragma once

namespace tarvik {

// A link without the swap file builds megabytes of tables in small pieces,
// and on many machines each fresh 4 KB page costs microseconds to fault in:
// the heap's room to grow is reserved at once and the kernel asked to back
// it with 2 MB pages. Done once per process; does nothing where large pages
// cannot be asked for (or under a memory checker, which has a heap of its
// own). True when the room is there and marked for large pages.
bool BackHeapWithLargePages();

}  // namespace tarvik
