// The latest packets of a flow, kept for retransmission. It grows to its capacity, then reuses memory.
#pragma once

#include <cstdint>
#include <utility>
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

  /// The widest window of a receiver that counts in 16 bits.
  static constexpr std::size_t narrow_window = 32'768;

  /// It takes its memory from the spare buffers while they last.
  packet_history(std::size_t capacity, std::vector<octets>& spare) : capacity_(capacity), spare_(spare) {}

  entry& append() {
    if (entries_.size() < capacity_) grow();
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
  void grow() {
    entries_.emplace_back();
    if (spare_.empty()) return;
    entries_.back().packet = std::move(spare_.back());
    spare_.pop_back();
  }

  entry& slot(std::uint64_t index) { return entries_[static_cast<std::size_t>(index % capacity_)]; }

  std::size_t capacity_;
  std::vector<octets>& spare_;
  std::uint64_t count_ = 0;
  std::vector<entry> entries_;
};

}  // namespace ulvo::testing::sending
