#include "recovery/arq/request_packet_builder.h"

#include <new>

namespace ulvo {

buffer_ptr make_request_buffer() {
  constexpr uint32_t size = 1500;
  try {
    buffer_ptr packet = make_buffer(size);
    packet.set_size(size);
    std::ranges::fill(packet.bytes(), uint8_t{0});
    return packet;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace ulvo
