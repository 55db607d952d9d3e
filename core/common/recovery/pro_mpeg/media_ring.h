// The most recent media packets by sequence number: those waiting behind a gap, and those already handed on,
// which columns and rows still need. Of the latter it keeps copies, as their new owner edits them in place.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "wire/byte_reader.h"

namespace ulvo::pro_mpeg {

class media_ring {
 public:
  static constexpr int size = 4096;

  struct released_packet {
    buffer_ptr packet;
    bool rebuilt = false;
  };

  void put(uint16_t sequence, const buffer_ptr& packet, bool rebuilt = false);
  // Empty when the packet is missing.
  byte_view find(uint16_t sequence) const;
  // The packet is empty when it is missing or has been released before.
  released_packet release(uint16_t sequence);
  // Empties the slot if an earlier lap has left a packet in it, which could one day pass for a newer one.
  void expire(uint16_t sequence);
  void clear();

 private:
  struct slot {
    std::optional<uint16_t> sequence;
    released_packet waiting;
    std::vector<uint8_t> released_bytes;  // keeps its capacity from lap to lap
  };

  std::vector<slot> slots_ = std::vector<slot>(size);
  uint64_t internal_drops_ = 0;
};

}  // namespace ulvo::pro_mpeg
