/*
 * Keeps copies of data packets in a ring with one slot for each sequence number of the given bit
 * width, so wrap finds a slot by masking. A packet stays until it is released, cleared or
 * overwritten by one with the same wrapped number.
 */
#include "recovery/fec/fec_data_store.h"

#include <algorithm>
#include <utility>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/log/log.h"
#include "wire/packet_header.h"

namespace ulvo {

fec_data_store::fec_data_store(int sequence_bits, std::shared_ptr<chunked_buffer_pool> pool, uint32_t max_packet_size)
    : slots_(size_t{1} << sequence_bits), pool_(std::move(pool)), max_packet_size_(max_packet_size) {}

void fec_data_store::put(uint32_t sequence, byte_view packet) {
  buffer_ptr copy = take_buffer();
  // With the pool exhausted, or its buffer too small for this packet, a buffer made here takes its
  // place, so the packet is still stored.
  if (!copy || copy.room().size() < packet.size())
    copy = make_buffer(std::max<size_t>(packet.size(), max_packet_size_));
  std::ranges::copy(packet, copy.data());
  copy.set_size(packet.size());
  slots_[wrap(sequence)] = std::move(copy);
}

const buffer_ptr* fec_data_store::find(uint32_t sequence, uint16_t block) const {
  const buffer_ptr& slot = slots_[wrap(sequence)];
  return slot && packet_header::block10(slot.bytes()) == block ? &slot : nullptr;
}

void fec_data_store::release_data(uint32_t from, uint32_t to) {
  ULVO_LOG_DEBUG(log_module::fec) << "receiver_fec::release_data - from=" << from << " to=" << to;
  // With 16 bits, 65534 to 1 clears four slots across the wrap. The range must be shorter than the
  // whole ring, or start and stop coincide.
  for (uint32_t slot = wrap(from); slot != wrap(to + 1); slot = wrap(slot + 1)) slots_[slot].reset();
}

void fec_data_store::clear() {
  for (buffer_ptr& slot : slots_) slot.reset();
}

buffer_ptr fec_data_store::take_buffer() const { return pool_ ? pool_->get_buffer() : make_buffer(max_packet_size_); }

}  // namespace ulvo
