// Control packets from hand-written hex.
#pragma once

#include <string>

#include "foundation/buffer/buffer_ptr.h"
#include "support/bytes.h"

namespace ulvo::testing {

inline buffer_ptr packet_of(const std::string& hex) { return copy_to_buffer(from_hex(hex)); }

// A message behind room for its packet header.
inline buffer_ptr message_of(const std::string& hex) { return packet_of(std::string(24, 'E') + hex); }

inline byte_vector copy_of(const buffer_ptr& packet) { return {packet.bytes().begin(), packet.bytes().end()}; }

}  // namespace ulvo::testing
