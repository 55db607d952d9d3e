// The data packets that FEC may still need as rows of a repair, by sequence number. They are private copies:
// once the chain has released a packet, its owner edits it in place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "wire/byte_reader.h"

namespace ulvo {

class chunked_buffer_pool;

class fec_data_store {
 public:
  fec_data_store(int sequence_bits, std::shared_ptr<chunked_buffer_pool> pool, uint32_t max_packet_size);

  void put(uint32_t sequence, byte_view packet);
  // Null unless the slot holds a packet of this block.
  const buffer_ptr* find(uint32_t sequence, uint16_t block) const;
  // Both ends included.
  void release_data(uint32_t from, uint32_t to);
  void clear();

  // Room for a row: from the pool when there is one, and then empty when that is exhausted.
  buffer_ptr take_buffer() const;
  uint32_t max_packet_size() const { return max_packet_size_; }
  uint32_t wrap(uint32_t sequence) const { return sequence & static_cast<uint32_t>(slots_.size() - 1); }

 private:
  std::vector<buffer_ptr> slots_;
  std::shared_ptr<chunked_buffer_pool> pool_;
  uint32_t max_packet_size_;
};

}  // namespace ulvo
