// The fingerprint by which the same datagram is recognised in two copies of a stream.
#pragma once

#include <cstdint>

#include "wire/byte_reader.h"

namespace ulvo {

// CRC-64/ECMA-182 of all the bytes; 0 when there are none.
std::uint64_t datagram_hash(byte_view datagram);

// The fingerprint of seven null packets.
std::uint64_t null_datagram_hash();

}  // namespace ulvo
