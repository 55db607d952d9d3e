// Native packets as a sender makes them, laid out by hand rather than with the accessors under test.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "support/bytes.h"

namespace ulvo::testing {

struct packet_fields {
  char type = 'V';  // 'p' and 'q' carry 20 bits of the sequence number, 'a' and 'b' 26, all others 16
  uint32_t sequence = 0;
  uint32_t stamp = 0;
  uint32_t block = 0;
  size_t payload_size = 20;  // the payload follows from the sequence number
};

byte_vector packet_bytes(const packet_fields& fields);
buffer_ptr make_packet(const packet_fields& fields);
byte_vector to_vector(const buffer_ptr& packet);

// The parity packets, of type 'T' or 'U', for consecutive data packets of one block.
std::vector<byte_vector> parity_for(const std::vector<byte_vector>& data, char type, uint32_t block, int count);

// The sequence numbers in a retransmission request.
std::vector<uint32_t> requested_in(byte_view request, size_t entry_size = 2);

}  // namespace ulvo::testing
