// The payload types of the native protocol (byte 1 of every packet), and the groups they fall into.
#pragma once

#include <cstdint>

namespace ulvo {

// Seven bits on the wire; a received packet may carry any of the 128 values. The "seq20" forms have
// 20-bit sequence numbers and only 16 bits of SSRC.
enum class packet_type : std::uint8_t {
  control = 0x60,
  encrypted_control = 'c',

  data = 'V',
  data_seq20 = 'p',
  bonded_data = 'e',
  bonded_upstream = 'f',  // What a bonded push source sends on its links.
  progressive_data = 'a',
  clock = 'Y',  // Its timestamp feeds the stream clock; it carries no stream data.

  // A retransmission request when the receiver sends it, a retransmitted packet when it arrives.
  retransmission = 'X',
  retransmission_seq20 = 'q',
  progressive_retransmission = 'b',

  fec_legacy = 3,
  fec_16bit = 'T',
  fec_8bit = 'U',

  rebuilt = '*',      // Made by the FEC receiver, until recovery restores the real type.
  replaceable = 'r',  // May be overwritten in the recovery store without counting as a loss.
};

constexpr bool is_control(packet_type type) {
  return type == packet_type::control || type == packet_type::encrypted_control;
}

// Data of a live stream.
constexpr bool live_header_type_is_V_e_p(packet_type type) {
  return type == packet_type::data || type == packet_type::bonded_data || type == packet_type::data_seq20;
}

// What travels on the links of a bonded push.
constexpr bool live_header_type_is_e_f(packet_type type) {
  return type == packet_type::bonded_data || type == packet_type::bonded_upstream;
}

// Retransmissions of a live stream.
constexpr bool live_header_type_is_X_or_q(packet_type type) {
  return type == packet_type::retransmission || type == packet_type::retransmission_seq20;
}

// The forms with a 20-bit sequence number and a 16-bit SSRC.
constexpr bool live_header_type_is_e_f_p_q(packet_type type) {
  return live_header_type_is_e_f(type) || type == packet_type::data_seq20 || type == packet_type::retransmission_seq20;
}

constexpr bool live_header_type_is_b(packet_type type) { return type == packet_type::progressive_retransmission; }

constexpr bool live_header_type_is_fec(packet_type type) {
  return type == packet_type::fec_legacy || type == packet_type::fec_16bit || type == packet_type::fec_8bit;
}

// The range in which the types that senders use today lie.
constexpr bool live_header_type_in_T_to_q(packet_type type) {
  return type >= packet_type::fec_16bit && type <= packet_type::retransmission_seq20;
}

}  // namespace ulvo
