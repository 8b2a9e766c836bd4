// A small open-addressing hash set of 48-bit keys: no node per entry, one
// probe in the common case, and emptied in constant time. Each slot is one
// word: the key in its low 48 bits and, above them, the generation of the set
// that stored it; a slot holds a key only while it carries the current
// generation, so emptying the set is starting a new generation. One word per
// slot keeps a module's set small enough to stay in the first-level cache.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvik {

class FlatKeySet {
 public:
  static constexpr int kKeyBits = 48;
  static constexpr std::uint64_t kKeyMask = (std::uint64_t{1} << kKeyBits) - 1;

  explicit FlatKeySet(std::size_t expected = 16) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, 0);
  }

  // Adds `key` (below 2^48); false when it was there already.
  bool Insert(std::uint64_t key) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    std::uint64_t& slot = Find(key);
    if (slot == (key | stamp_)) return false;
    slot = key | stamp_;
    ++size_;
    return true;
  }
  std::size_t size() const { return size_; }
  void Clear() {
    size_ = 0;
    stamp_ += std::uint64_t{1} << kKeyBits;
    if (stamp_ == 0) {  // after 65535 generations the stamps start over
      slots_.assign(slots_.size(), 0);
      stamp_ = std::uint64_t{1} << kKeyBits;
    }
  }

 private:
  bool Current(std::uint64_t slot) const { return (slot & ~kKeyMask) == stamp_; }
  // The slot that holds `key`, or the free slot where it would go.
  std::uint64_t& Find(std::uint64_t key) {
    std::uint64_t h = key * 0x9E3779B97F4A7C15ull;
    std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(h >> 32) & mask;
    while (Current(slots_[i]) && slots_[i] != (key | stamp_)) i = (i + 1) & mask;
    return slots_[i];
  }
  void Grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.size() * 2, 0);
    for (std::uint64_t slot : old)
      if (Current(slot)) Find(slot & kKeyMask) = slot;
  }

  std::vector<std::uint64_t> slots_;
  std::uint64_t stamp_ = std::uint64_t{1} << kKeyBits;  // the generation, in place above the key
  std::size_t size_ = 0;
};

}  // namespace tarvik
