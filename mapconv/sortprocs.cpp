// The two orders of the procedure table and the quicksort that produces them.
// Equal entries end up in the order this exact partitioning leaves them,
// which the map shows, so the steps must not be replaced by another sort.
#include <utility>
#include <vector>

#include "mapconv/mapconverter.h"

namespace m2::mapconv {

namespace {

// Byte by byte as unsigned values; a prefix is smaller than the longer name.
int CompareNames(std::string_view a, std::string_view b) {
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t k = 0; k < common; ++k) {
    auto x = static_cast<unsigned char>(a[k]);
    auto y = static_cast<unsigned char>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool ByName(const MapProc& a, const MapProc& b, const dbg::NamePool& names) {
  if (a.ownerModule != b.ownerModule) {
    int modules = CompareNames(names.Name(a.ownerModule), names.Name(b.ownerModule));
    if (modules != 0) return modules < 0;
  }
  return a.name == b.name || CompareNames(names.Name(a.name), names.Name(b.name)) <= 0;
}

bool ByValue(const MapProc& a, const MapProc& b, const dbg::NamePool&) {
  return a.codePara < b.codePara || (a.codePara == b.codePara && a.offset <= b.offset);
}

void MapConverter::SortProcs(ProcOrder compare) {
  auto before = [&](int x, int y) { return compare(procs_[x], procs_[y], nameSpace_); };
  // The recursion of Sort(lo, hi) as a loop: the smaller part is sorted
  // next and the larger one waits, so at most log2(n) ranges wait.
  struct Range {
    int lo, hi;
  };
  std::vector<Range> waiting{{1, static_cast<int>(mapProcCount_)}};
  while (!waiting.empty()) {
    auto [lo, hi] = waiting.back();
    waiting.pop_back();
    while (lo < hi) {
      // The pivot stays at hi until the partition is done.
      int i = lo;
      int j = hi;
      do {
        while (i < j && before(i, hi)) ++i;
        while (j > i && before(hi, j)) --j;
        if (i < j) std::swap(procs_[i], procs_[j]);
      } while (i < j);
      std::swap(procs_[i], procs_[hi]);
      if (i - lo < hi - i) {
        waiting.push_back({i + 1, hi});
        hi = i - 1;
      } else {
        waiting.push_back({lo, i - 1});
        lo = i + 1;
      }
    }
  }
}

}  // namespace m2::mapconv
