// A small open-addressing hash map from integer keys to 32-bit values: no
// node per entry, one probe in the common case.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarvik {

template <typename Key>
class FlatHashMap {
 public:
  static constexpr Key kEmpty = ~Key{0};  // never a key: module numbers stay below 0FFFFH

  explicit FlatHashMap(std::size_t expected = 16) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    keys_.assign(capacity, kEmpty);
    values_.resize(capacity);
  }

  // The value of `key`, inserted with `value` when absent; `inserted` says which.
  std::uint32_t& Insert(Key key, std::uint32_t value, bool& inserted) {
    if ((size_ + 1) * 2 > keys_.size()) Grow();
    std::size_t i = Slot(key);
    inserted = keys_[i] == kEmpty;
    if (inserted) {
      keys_[i] = key;
      values_[i] = value;
      used_.push_back(i);
      ++size_;
    }
    return values_[i];
  }
  const std::uint32_t* Find(Key key) const {
    std::size_t i = Slot(key);
    return keys_[i] == kEmpty ? nullptr : &values_[i];
  }
  std::size_t size() const { return size_; }
  // Empties the map, keeping its room: the slots it used are emptied, not
  // every slot, so that a map that grew once stays cheap to clear.
  void Clear() {
    for (std::size_t i : used_) keys_[i] = kEmpty;
    used_.clear();
    size_ = 0;
  }

 private:
  std::size_t Slot(Key key) const {
    std::uint64_t h = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull;
    std::size_t mask = keys_.size() - 1;
    std::size_t i = static_cast<std::size_t>(h >> 32) & mask;
    while (keys_[i] != kEmpty && keys_[i] != key) i = (i + 1) & mask;
    return i;
  }
  void Grow() {
    std::vector<Key> oldKeys = std::move(keys_);
    std::vector<std::uint32_t> oldValues = std::move(values_);
    keys_.assign(oldKeys.size() * 2, kEmpty);
    values_.assign(oldKeys.size() * 2, 0);
    used_.clear();
    for (std::size_t i = 0; i < oldKeys.size(); ++i) {
      if (oldKeys[i] == kEmpty) continue;
      std::size_t j = Slot(oldKeys[i]);
      keys_[j] = oldKeys[i];
      values_[j] = oldValues[i];
      used_.push_back(j);
    }
  }

  std::vector<Key> keys_;
  std::vector<std::uint32_t> values_;
  std::vector<std::size_t> used_;  // the slots that hold keys
  std::size_t size_ = 0;
};

}  // namespace tarvik
