// The latest packets of a flow, kept for retransmission. It grows to its capacity, then reuses memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/sender/codec/packet_header.h"

namespace ulvo::testing::sending {

class packet_history {
 public:
  struct entry {
    packet_header header{};
    octets packet{};
    std::uint64_t index = 0;
    std::uint32_t attempts = 0;
  };

  explicit packet_history(std::size_t capacity) : capacity_(capacity) {}

  entry& append() {
    if (entries_.size() < capacity_) entries_.emplace_back();
    entry& newest = slot(count_);
    newest.index = count_++;
    newest.attempts = 0;
    return newest;
  }

  /// The newest packet whose sequence agrees in the masked bits, if it is still kept.
  entry* find(std::uint32_t sequence, std::uint32_t mask) {
    if (entries_.empty()) return nullptr;
    const std::uint32_t age = (slot(count_ - 1).header.sequence - sequence) & mask;
    return age < entries_.size() ? &slot(count_ - 1 - age) : nullptr;
  }

 private:
  entry& slot(std::uint64_t index) { return entries_[static_cast<std::size_t>(index % capacity_)]; }

  std::size_t capacity_;
  std::uint64_t count_ = 0;
  std::vector<entry> entries_;
};

}  // namespace ulvo::testing::sending
