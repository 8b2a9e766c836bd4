#include "edconfig/bindings.h"

namespace lumocfg {

void BindingTable::Clear() {
  nodes_.fill(BindingNode{});
  nodeCount_ = 1;
  currentNode_ = 0;
  atSequenceStart_ = true;
}

AddResult BindingTable::AddKey(std::uint8_t command, KeyCode key) {
  std::uint16_t current = atSequenceStart_ ? 1 : currentNode_;
  // The list node that the new node will follow; 0 when it is the first of its list.
  std::uint16_t previous = 0;
  while (current < nodeCount_) {
    const BindingNode& n = nodes_[current];
    if (n.key == key) {
      // A sequence already ends here, or the new one would end inside a longer one.
      if (n.command != 0 || command != 0) return AddResult::Ambiguous;
      currentNode_ = n.child;  // the key is shared with a recorded sequence
      atSequenceStart_ = false;
      return AddResult::Added;
    }
    if (n.sibling == 0) {
      previous = current;
      current = nodeCount_;
      break;
    }
    current = n.sibling;
  }
  if (nodeCount_ >= kBindingTableSize) return AddResult::TableFull;
  if (previous != 0) nodes_[previous].sibling = nodeCount_;
  BindingNode& created = nodes_[nodeCount_];
  created.key = key;
  created.command = command;
  created.sibling = 0;
  ++nodeCount_;
  if (command != 0) {
    created.child = 0;
    atSequenceStart_ = true;
  } else {
    created.child = nodeCount_;  // its first child is the node created next
    currentNode_ = nodeCount_;
    atSequenceStart_ = false;
  }
  return AddResult::Added;
}

std::string BindingTable::NodeBytes() const {
  std::string bytes;
  bytes.reserve(7u * nodeCount_);
  auto word = [&bytes](std::uint16_t w) {
    bytes += static_cast<char>(w & 0xFF);
    bytes += static_cast<char>(w >> 8);
  };
  for (std::size_t i = 0; i < nodeCount_; ++i) {
    word(nodes_[i].key);
    word(nodes_[i].sibling);
    word(nodes_[i].child);
    bytes += static_cast<char>(nodes_[i].command);
  }
  return bytes;
}

}  // namespace lumocfg
