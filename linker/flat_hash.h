// A small open-addressing hash set of 64-bit keys: no node per entry, one
// probe in the common case, and emptied in constant time. A slot holds a key
// only while it carries the set's current generation, so emptying the set is
// starting a new generation.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvik {

class FlatKeySet {
 public:
  explicit FlatKeySet(std::size_t expected = 16) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
  }

  // Adds `key`; false when it was there already.
  bool Insert(std::uint64_t key) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = Find(key);
    if (slot.generation == generation_) return false;
    slot = Slot{key, generation_};
    ++size_;
    return true;
  }
  std::size_t size() const { return size_; }
  void Clear() {
    size_ = 0;
    if (++generation_ == 0) {  // after four billion generations the stamps start over
      slots_.assign(slots_.size(), Slot{});
      generation_ = 1;
    }
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t generation = 0;  // 0: never used
  };

  // The slot that holds `key`, or the free slot where it would go.
  Slot& Find(std::uint64_t key) {
    std::uint64_t h = key * 0x9E3779B97F4A7C15ull;
    std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(h >> 32) & mask;
    while (slots_[i].generation == generation_ && slots_[i].key != key) i = (i + 1) & mask;
    return slots_[i];
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    for (const Slot& slot : old)
      if (slot.generation == generation_) Find(slot.key) = slot;
  }

  std::vector<Slot> slots_;
  std::uint32_t generation_ = 1;
  std::size_t size_ = 0;
};

}  // namespace tarvik
