#include "support/sender/codec/packet_header.h"

#include <algorithm>

#include "support/sender/fields.h"

namespace ulvo::testing::sending {
namespace {

constexpr std::uint32_t bits(std::uint32_t value, int first, int count) {
  return (value >> first) & ((std::uint32_t{1} << count) - 1);
}

constexpr bool is_wide(packet_type type) {
  return type == packet_type::wide_data || type == packet_type::wide_retransmission || type == packet_type::link_data ||
         type == packet_type::link_other;
}

// The header is three little-endian words.
void write_words(std::initializer_list<std::uint32_t> words, std::span<std::uint8_t> packet) {
  std::size_t position = 0;
  for (const std::uint32_t word : words) {
    for (int shift = 0; shift < 32; shift += 8) packet[position++] = static_cast<std::uint8_t>(word >> shift);
  }
}

std::uint32_t first_word(std::uint8_t type, std::uint32_t block, std::uint32_t sequence) {
  return bits(block, 0, 8) | std::uint32_t{type} << 8 | bits(block, 8, 1) << 15 | bits(sequence, 0, 16) << 16;
}

std::uint32_t ssrc_word(const packet_header& header) {
  if (header.on_demand) {
    return bits(header.ssrc, 0, 24) | bits(header.sequence, 26, 6) << 24 | bits(header.ssrc, 30, 2) << 30;
  }
  if (is_wide(header.type)) return bits(header.ssrc, 0, 16) | bits(header.sequence, 16, 4) << 19;
  return header.ssrc;
}

}  // namespace

void write_header(const packet_header& header, std::span<std::uint8_t> packet) {
  const std::uint32_t block = header.on_demand ? bits(header.sequence, 16, 10) : header.fec_block;
  write_words({first_word(static_cast<std::uint8_t>(header.type), block, header.sequence),
               bits(header.timestamp, 0, 31) | bits(block, 9, 1) << 31, ssrc_word(header)},
              packet);
}

void write_header(const parity_header& header, std::span<std::uint8_t> packet) {
  write_words({first_word(static_cast<std::uint8_t>(header.code), header.fec_block, header.first_sequence),
               bits(header.last_sequence, 0, 16) | bits(header.fec_block, 9, 1) << 16 | bits(header.index, 0, 8) << 17 |
                   bits(header.count, 0, 7) << 25,
               header.ssrc},
              packet);
}

octets with_header(const packet_header& header, octet_view payload) {
  octets packet(packet_header_size + payload.size());
  write_header(header, packet);
  std::ranges::copy(payload, packet.begin() + packet_header_size);
  return packet;
}

std::optional<packet_header> read_header(octet_view packet) {
  field_reader in(packet);
  packet_header header;
  header.type = static_cast<packet_type>(bits(in.u16(), 8, 7));
  header.sequence = in.u16();
  header.timestamp = bits(in.u32(), 0, 31);
  header.ssrc = in.u32();
  if (is_wide(header.type)) header.ssrc = bits(header.ssrc, 0, 16);
  if (!in.ok()) return std::nullopt;
  return header;
}

}  // namespace ulvo::testing::sending
