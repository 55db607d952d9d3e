// The 8-bit code for callers that hold each packet in one piece, or want an invalid position reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "recovery/fec/fec_code_rs_quarn.h"

namespace ulvo {

// Computes the packet at `position` from the data packets, which have its size. Beyond the code it writes nothing.
void gf8_encode_one(const fec_code_rs_quarn& code, std::span<const uint8_t* const> data, int position,
                    std::span<uint8_t> packet);

// As fec_code::encode, but reports a position beyond the code on the standard error stream.
void gf8_encode_bytes(const fec_code_rs_quarn& code, std::span<const fec_region> regions, int position,
                      uint8_t* packet);

// Takes any k packets of `size` bytes with their positions, and overwrites them with the data packets in order.
// False leaves them as they were.
bool gf8_decode_one(const fec_code_rs_quarn& code, std::span<uint8_t* const> packets, std::span<const int> positions,
                    size_t size);

}  // namespace ulvo
