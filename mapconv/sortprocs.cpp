// The two orders of the procedure table and the quicksort that produces them.
// Equal entries end up in the order this exact partitioning leaves them,
// which the map shows, so the steps must not be replaced by another sort.
#include <algorithm>
#include <utility>
#include <vector>

#include "mapconv/mapconverter.h"

namespace m2::mapconv {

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

// Sorting every distinct name once makes each comparison of the quicksort
// two integer comparisons instead of two walks over the names.
void NameOrder::Build(const dbg::NamePool& names, std::vector<dbg::NameIndex> indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  std::sort(indices.begin(), indices.end(),
            [&](dbg::NameIndex a, dbg::NameIndex b) { return CompareNames(names.Name(a), names.Name(b)) < 0; });
  rank_.assign(names.Size(), 0);
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    if (k > 0 && CompareNames(names.Name(indices[k - 1]), names.Name(indices[k])) != 0) ++rank;
    rank_[indices[k]] = rank;
  }
}

bool ByName(const MapProc& a, const MapProc& b, const NameOrder& names) {
  std::uint32_t moduleA = names.Rank(a.ownerModule);
  std::uint32_t moduleB = names.Rank(b.ownerModule);
  if (moduleA != moduleB) return moduleA < moduleB;
  return names.Rank(a.name) <= names.Rank(b.name);
}

bool ByValue(const MapProc& a, const MapProc& b, const NameOrder&) {
  return a.codePara < b.codePara || (a.codePara == b.codePara && a.offset <= b.offset);
}

void MapConverter::SortProcs(ProcOrder compare) {
  auto before = [&](int x, int y) { return compare(procs_[x], procs_[y], nameOrder_); };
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
