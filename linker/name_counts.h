// How many references name each procedure id, for "/O". Two bytes an id hold
// every count a program of up to 255 modules can reach (a reference names a
// procedure once from each procedure of each module), and keep the table
// small enough to stay in the cache; what a count holds beyond 0FFFFH (the
// id of all the targets that are no procedure, or a program of more
// modules) is kept aside.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tarvik {

class NameCounts {
 public:
  // Room for the ids below `ids`, each counted 0 until named.
  void Reserve(std::size_t ids) {
    if (ids > counts_.size()) counts_.resize(ids, 0);
  }
  std::size_t size() const { return counts_.size(); }

  void Add(std::uint32_t id) {
    std::uint16_t& count = counts_[id];
    if (count != kFull) [[likely]]
      ++count;
    else ++beyond_[id];
  }
  // Takes one of an id's names away (it must have one); true when that was
  // the last.
  bool Remove(std::uint32_t id) {
    std::uint16_t& count = counts_[id];
    if (count == kFull) [[unlikely]] {
      auto extra = beyond_.find(id);
      if (extra != beyond_.end()) {
        if (--extra->second == 0) beyond_.erase(extra);
        return false;
      }
    }
    return --count == 0;
  }
  bool Named(std::uint32_t id) const { return id < counts_.size() && counts_[id] != 0; }
  // The counts of ids [0, size()): nonzero where an id is named.
  const std::uint16_t* data() const { return counts_.data(); }
  void Release() {
    std::vector<std::uint16_t>().swap(counts_);
    beyond_.clear();
  }

 private:
  static constexpr std::uint16_t kFull = 0xFFFF;
  std::vector<std::uint16_t> counts_;
  std::unordered_map<std::uint32_t, std::uint32_t> beyond_;  // what a full count does not hold
};

}  // namespace tarvik
