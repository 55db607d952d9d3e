// The twelve bytes in front of every datagram.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "support/sender/octets.h"

namespace ulvo::testing::sending {

constexpr std::size_t packet_header_size = 12;

enum class packet_type : std::uint8_t {
  control = 0x60,
  encrypted_control = 0x63,
  data = 'V',
  retransmission = 'X',
  on_demand_data = 'a',
  // These four have 20 bits of sequence and 16 of SSRC.
  wide_data = 'p',
  wide_retransmission = 'q',
  link_data = 'e',
  link_other = 'f',
};

struct packet_header {
  packet_type type = packet_type::data;
  std::uint32_t sequence = 0;   ///< Of a control packet: its control type.
  std::uint32_t timestamp = 0;  ///< Of a control packet: its request id.
  std::uint32_t ssrc = 0;
  std::uint32_t fec_block = 0;
  bool on_demand = false;  ///< The sequence has 32 bits, and takes the place of the block number.
};

struct parity_header {
  char code = 0;
  std::uint32_t fec_block = 0;
  std::uint32_t first_sequence = 0;
  std::uint32_t last_sequence = 0;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::uint32_t ssrc = 0;
};

/// Both overwrite the start of the packet.
void write_header(const packet_header& header, std::span<std::uint8_t> packet);
void write_header(const parity_header& header, std::span<std::uint8_t> packet);

octets with_header(const packet_header& header, octet_view payload);

/// Reads what a receiver's packets use: the type, 16 bits of sequence, the timestamp and the SSRC.
std::optional<packet_header> read_header(octet_view packet);

constexpr bool asks_for_resend(packet_type type) {
  return type == packet_type::retransmission || type == packet_type::wide_retransmission;
}

constexpr bool is_control(packet_type type) {
  return type == packet_type::control || type == packet_type::encrypted_control;
}

}  // namespace ulvo::testing::sending
