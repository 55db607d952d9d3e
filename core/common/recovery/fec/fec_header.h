// The header of a parity packet (payload type 'T' or 'U'), little-endian:
//
//   byte 0       block number, bits 0-7
//   byte 1       payload type (7 bits); top bit: block number, bit 8
//   bytes 2-5    the block's first and last data sequence number, bits 0-15 of each
//   bytes 6-7    bit 0: block number, bit 9; bits 1-8: index of this packet; bits 9-15: parity count
//   byte 10      on 20-bit streams, its low four bits are bits 16-19 of the first sequence number
//
// Behind it come the parity of the data packets' lengths (2 bytes) and the parity of the packets themselves,
// headers included, each padded with zeros to the block's row size.
#pragma once

#include <cstdint>

#include "recovery/order/wrapped_distance.h"
#include "wire/byte_reader.h"
#include "wire/packet_header.h"

namespace ulvo {

inline constexpr int fec_block_number_bits = 10;
inline constexpr int32_t max_fec_block_packets = 2048;
inline constexpr uint32_t fec_length_size = 2;
inline constexpr uint32_t fec_row_offset = packet_header::size + fec_length_size;

struct fec_header {
  uint16_t block = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  uint8_t index = 0;
  uint8_t parity_count = 0;

  // The packet holds a whole header.
  static fec_header read(byte_view packet, bool high_bitrate) {
    byte_reader in(packet);
    const uint16_t type_word = in.u16();
    fec_header header{.first = in.u16(), .last = in.u16()};
    const uint16_t index_word = in.u16();
    header.block = static_cast<uint16_t>((type_word & 0xFF) | (type_word >> 15) << 8 | (index_word & 1) << 9);
    header.index = static_cast<uint8_t>(index_word >> 1);
    header.parity_count = static_cast<uint8_t>(index_word >> 9);
    if (high_bitrate) {
      in.skip(2);
      const uint32_t first_high = in.u8();
      const uint32_t last_high = first_high + (header.last < header.first ? 1 : 0);
      header.first |= (first_high & 0x0F) << 16;
      header.last |= (last_high & 0x0F) << 16;
    }
    return header;
  }

  // Zero or negative in a damaged header.
  int32_t data_packets() const { return distance16(last, first) + 1; }
};

}  // namespace ulvo
