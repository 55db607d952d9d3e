/*
 * Supplies zeroed 1500-byte buffers for request packets, recycling the spent one if it is
 * unshared, starts at offset zero and is large enough, and returns an empty handle when allocation
 * fails.
 */
#include "recovery/arq/request_packet_builder.h"

#include <new>

namespace ulvo {

buffer_ptr make_request_buffer(buffer_ptr spent) {
  constexpr uint32_t size = 1500;
  try {
    const bool reusable = spent.is_only_handle() && spent.offset() == 0 && spent.capacity() >= size;
    buffer_ptr packet = reusable ? std::move(spent) : make_buffer(size);
    packet.set_flag_a(false);
    packet.set_flag_b(false);
    packet.set_size(size);
    std::ranges::fill(packet.bytes(), uint8_t{0});
    return packet;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace ulvo
