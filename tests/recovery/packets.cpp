/*
 * Builds the packets that the tests feed in and reads back the requests that come out.
 * packet_bytes writes a 12-byte header and a payload that depends only on the sequence number, so
 * that equal fields give equal bytes. parity_for turns such packets into rows, runs them through
 * one of the erasure codes and puts a parity header in front of each result.
 */
#include "packets.h"

#include <algorithm>
#include <array>
#include <memory>

#include "recovery/fec/fec_code_rs_quad_16.h"
#include "recovery/fec/fec_code_rs_quarn.h"
#include "wire/byte_writer.h"

namespace ulvo::testing {

byte_vector packet_bytes(const packet_fields& fields) {
  const bool progressive = fields.type == 'a' || fields.type == 'b';
  const bool seq20 = fields.type == 'p' || fields.type == 'q';
  // Ten bits that are scattered over the header: eight in the first byte, one on top of the type
  // and one on top of the stamp. They hold the upper part of a progressive sequence number,
  // otherwise the block. 0x312 gives 0x12 and sets both top bits.
  const uint32_t ten_bits = progressive ? fields.sequence >> 16 : fields.block;

  byte_vector packet(12 + fields.payload_size);
  byte_writer out(packet);
  out.u8(static_cast<uint8_t>(ten_bits));
  out.u8(static_cast<uint8_t>(fields.type | (ten_bits >> 8 & 1) << 7));
  out.u16(static_cast<uint16_t>(fields.sequence));
  out.u32((fields.stamp & 0x7FFF'FFFF) | (ten_bits >> 9 & 1) << 31);
  out.u16(0x1234);
  out.u16(static_cast<uint16_t>(seq20 ? (fields.sequence >> 16 & 15) << 3 : 0x56));
  uint32_t noise = fields.sequence;
  for (size_t i = 12; i < packet.size(); ++i) {
    noise = noise * 1'664'525 + 1'013'904'223;
    // The top byte is taken because the low bits of such a generator repeat after a few steps.
    packet[i] = static_cast<uint8_t>(noise >> 24);
  }
  return packet;
}

buffer_ptr make_packet(const packet_fields& fields) { return copy_to_buffer(packet_bytes(fields)); }

byte_vector to_vector(const buffer_ptr& packet) { return {packet.bytes().begin(), packet.bytes().end()}; }

// Needs at least one packet, for the longest is looked up and the first and last supply the range
// in the header.
std::vector<byte_vector> parity_for(const std::vector<byte_vector>& data, char type, uint32_t block, int count) {
  std::unique_ptr<fec_code> code = std::make_unique<fec_code_rs_quad_16>();
  if (type == 'U') code = std::make_unique<fec_code_rs_quarn>();
  const int k = static_cast<int>(data.size());
  code->init(k, k + count);

  // Each row is a two-byte length and the packet, zero-filled to the longest, so that a rebuilt
  // row tells where its packet ends.
  const size_t row_size = 2 + code->round_size(std::ranges::max(data, {}, &byte_vector::size).size());
  std::vector<byte_vector> rows;
  std::vector<const uint8_t*> sources;
  for (const byte_vector& packet : data) {
    byte_writer row(rows.emplace_back(row_size));
    row.u16(static_cast<uint16_t>(packet.size()));
    row.bytes(packet);
    // Stays valid when rows grows, since moving a byte vector keeps its storage.
    sources.push_back(rows.back().data());
  }

  std::vector<byte_vector> parity;
  for (int index = 0; index < count; ++index) {
    byte_writer out(parity.emplace_back(12 + row_size));
    out.u8(static_cast<uint8_t>(block));
    out.u8(static_cast<uint8_t>(type | (block >> 8 & 1) << 7));
    out.u16(reader_at(data.front(), 2).u16());
    out.u16(reader_at(data.back(), 2).u16());
    // The tenth block bit is the lowest here, then come eight bits of index and seven of count:
    // bit set, index 1 and count 3 give 0x603.
    out.u16(static_cast<uint16_t>((block >> 9 & 1) | index << 1 | count << 9));
    code->encode(std::array{fec_region{row_size, sources}}, k + index, parity.back().data() + 12);
  }
  return parity;
}

std::vector<uint32_t> requested_in(byte_view request, size_t entry_size) {
  std::vector<uint32_t> sequences(reader_at(request, 12).u16());
  byte_reader in = reader_at(request, 16);
  // Any entry size but 2 is read as four bytes.
  for (uint32_t& sequence : sequences) sequence = entry_size == 2 ? in.u16() : in.u32();
  return sequences;
}

}  // namespace ulvo::testing
