// The 12 bytes in front of every native datagram. It has the size of an RTP header but not its layout, and
// its numbers are little-endian:
//
//   byte 0      FEC block number, bits 0-7
//   byte 1      payload type (7 bits); top bit: FEC block number, bit 8
//   bytes 2-3   sequence number, bits 0-15; the control type in a control packet
//   bytes 4-7   90 kHz timestamp, or the request id in a control packet (31 bits); top bit: FEC block number, bit 9
//   bytes 8-11  SSRC; the 20-bit forms keep 16 bits of it and use byte 10 for a 3-bit field and sequence bits 16-19
//
// Every function takes the packet from its first byte. The caller has checked that it holds a whole header.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "wire/byte_reader.h"
#include "wire/byte_writer.h"
#include "wire/packet_type.h"

namespace ulvo {

// Bytes 2-3 of a control packet. A received packet may carry any other value too.
enum class control_type : std::uint16_t {
  notification = 0,      // No reply is wanted.
  reliable_request = 1,  // Repeated until answered; the peer keeps its reply to answer repetitions.
  single_request = 2,    // Sent once.
  reliable_reply = 3,
  single_reply = 4,
};

constexpr bool is_reply(control_type type) {
  return type == control_type::reliable_reply || type == control_type::single_reply;
}

constexpr control_type reply_type_for(control_type request) {
  return static_cast<control_type>(static_cast<std::uint16_t>(request) + 2);
}

namespace packet_header {

inline constexpr std::uint32_t size = 12;
inline constexpr std::uint32_t value31_mask = 0x7FFF'FFFF;

namespace detail {

// A little-endian word of the header, or a run of bits within one.
struct bit_field {
  std::size_t offset;
  std::size_t width_bytes;
  unsigned first_bit;
  unsigned bit_count;

  constexpr std::uint32_t get(byte_view packet) const { return (word(packet) >> first_bit) & mask(); }

  constexpr void set(byte_span packet, std::uint32_t value) const {
    const std::uint32_t merged = (word(packet) & ~(mask() << first_bit)) | ((value & mask()) << first_bit);
    for (std::size_t i = 0; i < width_bytes; ++i) packet[offset + i] = static_cast<std::uint8_t>(merged >> (8 * i));
  }

  constexpr std::uint32_t mask() const { return 0xFFFF'FFFFU >> (32 - bit_count); }

  constexpr std::uint32_t word(byte_view packet) const {
    assert(packet.size() >= size);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width_bytes; ++i) value |= std::uint32_t{packet[offset + i]} << (8 * i);
    return value;
  }
};

inline constexpr bit_field block_low{0, 1, 0, 8};
inline constexpr bit_field type{1, 1, 0, 7};
inline constexpr bit_field block_bit8{1, 1, 7, 1};
inline constexpr bit_field sequence_low{2, 2, 0, 16};
inline constexpr bit_field value{4, 4, 0, 31};
inline constexpr bit_field block_bit9{7, 1, 7, 1};
inline constexpr bit_field ssrc_full{8, 4, 0, 32};
inline constexpr bit_field ssrc_low{8, 2, 0, 16};
inline constexpr bit_field three_bits{10, 1, 0, 3};
inline constexpr bit_field sequence_high{10, 1, 3, 4};
inline constexpr bit_field reserved_bit{10, 1, 7, 1};

}  // namespace detail

constexpr packet_type payload_type(byte_view packet) { return static_cast<packet_type>(detail::type.get(packet)); }

constexpr void set_payload_type(byte_span packet, packet_type type) {
  detail::type.set(packet, static_cast<std::uint8_t>(type));
}

constexpr std::uint32_t ssrc(byte_view packet) {
  return live_header_type_is_e_f_p_q(payload_type(packet)) ? detail::ssrc_low.get(packet)
                                                           : detail::ssrc_full.get(packet);
}

// The payload type decides how many bits are written, so set it first.
constexpr void set_ssrc(byte_span packet, std::uint32_t value) {
  if (live_header_type_is_e_f_p_q(payload_type(packet))) {
    detail::ssrc_low.set(packet, value);
  } else {
    detail::ssrc_full.set(packet, value);
  }
}

// Compares only the 16 bits that every form carries.
constexpr bool ssrc16_equals(byte_view packet, std::uint32_t value) {
  return detail::ssrc_low.get(packet) == static_cast<std::uint16_t>(value);
}

// The timestamp of a media packet, the request id of a control packet.
constexpr std::uint32_t value31(byte_view packet) { return detail::value.get(packet); }
constexpr void set_value31(byte_span packet, std::uint32_t value) { detail::value.set(packet, value); }

constexpr std::uint16_t seq16(byte_view packet) { return static_cast<std::uint16_t>(detail::sequence_low.get(packet)); }
constexpr void set_seq16(byte_span packet, std::uint16_t value) { detail::sequence_low.set(packet, value); }

constexpr std::uint32_t seq20(byte_view packet) { return seq16(packet) | (detail::sequence_high.get(packet) << 16); }

// Writes into byte 10, which belongs to the SSRC in all but the 20-bit forms.
constexpr void set_seq20(byte_span packet, std::uint32_t value) {
  detail::sequence_low.set(packet, value);
  detail::sequence_high.set(packet, value >> 16);
  detail::reserved_bit.set(packet, 0);
}

constexpr std::uint8_t bits3(byte_view packet) { return static_cast<std::uint8_t>(detail::three_bits.get(packet)); }

// The number of the FEC block that a data packet belongs to.
constexpr std::uint16_t block10(byte_view packet) {
  return static_cast<std::uint16_t>(detail::block_low.get(packet) | (detail::block_bit8.get(packet) << 8) |
                                    (detail::block_bit9.get(packet) << 9));
}

constexpr void set_block10(byte_span packet, std::uint32_t value) {
  detail::block_low.set(packet, value);
  detail::block_bit8.set(packet, value >> 8);
  detail::block_bit9.set(packet, value >> 9);
}

}  // namespace packet_header

// The header as a control packet uses it.
struct control_header {
  bool encrypted = false;
  control_type type = control_type::notification;
  std::uint32_t request_id = 0;
  std::uint32_t ssrc = 0;

  static constexpr control_header read(byte_view packet) {
    return {.encrypted = packet_header::payload_type(packet) == packet_type::encrypted_control,
            .type = static_cast<control_type>(packet_header::seq16(packet)),
            .request_id = packet_header::value31(packet),
            .ssrc = packet_header::ssrc(packet)};
  }

  constexpr void write(byte_span packet) const {
    std::ranges::fill(packet.first(packet_header::size), std::uint8_t{0});
    packet_header::set_payload_type(packet, encrypted ? packet_type::encrypted_control : packet_type::control);
    packet_header::set_seq16(packet, static_cast<std::uint16_t>(type));
    packet_header::set_value31(packet, request_id);
    packet_header::set_ssrc(packet, ssrc);
  }
};

constexpr bool is_control_packet(byte_view packet) { return is_control(packet_header::payload_type(packet)); }

constexpr bool live_packet_type_is_V_e_p(byte_view packet) {
  return live_header_type_is_V_e_p(packet_header::payload_type(packet));
}

constexpr bool live_packet_type_is_X_or_q(byte_view packet) {
  return live_header_type_is_X_or_q(packet_header::payload_type(packet));
}

constexpr bool live_packet_type_is_star(byte_view packet) {
  return packet_header::payload_type(packet) == packet_type::rebuilt;
}

}  // namespace ulvo
