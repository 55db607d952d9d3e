// The layout of a native retransmission request, little-endian:
//
//   bytes 0-11   packet header, written by whoever sends it
//   bytes 12-13  number of entries
//   bytes 14-15  zero
//   bytes 16-    the entries: 16-bit sequence numbers, or 32-bit ones for 20-bit and progressive streams
//   then         on progressive streams only, the receiver's last good sequence number (32 bits)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/buffer/buffer_ptr.h"
#include "recovery/arq/request_packet_builder.h"

namespace ulvo::native_request {

std::unique_ptr<request_packet_builder> make_builder(bool wide_entries);

// `packet` comes from make_request_buffer.
void begin(const buffer_ptr& packet, request_packet_builder& builder);
void close(const buffer_ptr& packet, const request_packet_builder& builder, std::optional<uint32_t> last_good);

}  // namespace ulvo::native_request
