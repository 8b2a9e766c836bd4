// The binding table: a tree of key codes that maps every key sequence to the
// command it is bound to. The first keys of all sequences form the list that
// starts at node 1 and runs through `sibling`; the keys that can follow a node
// form the list that starts at its `child`. No sequence equals another or is
// the beginning of another.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "edconfig/keys.h"

namespace lumocfg {

struct BindingNode {
  KeyCode key = 0;
  std::uint16_t sibling = 0;  // next alternative at the same depth; 0 = none
  std::uint16_t child = 0;    // first node one key deeper; 0 = none
  std::uint8_t command = 0;   // command bound to the sequence ending here; 0 inside a sequence
};

inline constexpr std::size_t kBindingTableSize = 1025;  // node 0 included

enum class AddResult {
  Added,
  Ambiguous,  // equals, begins with, or is the beginning of a recorded sequence
  TableFull,  // the sequence needs a node beyond the last of the table
};

class BindingTable {
 public:
  BindingTable() { Clear(); }

  // All nodes zero, no sequence recorded.
  void Clear();
  // Adds the next key of the sequence being built; `command` is nonzero
  // exactly for its last key. Nothing is changed when the result is not Added.
  AddResult AddKey(std::uint8_t command, KeyCode key);

  std::uint16_t nodeCount() const { return nodeCount_; }
  const BindingNode& node(std::size_t index) const { return nodes_[index]; }
  // Nodes 0 to nodeCount - 1 as the configuration file holds them: 7 bytes
  // each, words little-endian.
  std::string NodeBytes() const;

 private:
  std::array<BindingNode, kBindingTableSize> nodes_{};
  std::uint16_t nodeCount_ = 1;
  std::uint16_t currentNode_ = 0;
  bool atSequenceStart_ = true;
};

}  // namespace lumocfg
