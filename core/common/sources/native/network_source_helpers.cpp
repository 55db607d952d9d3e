/*
 * Picks single fields out of a native packet's header and the flag bytes behind it, and writes the
 * header of a retransmission request. All functions work directly on the caller's bytes without
 * copying the packet. The static ones keep nothing between calls; read_timestamp alone has state,
 * the last timestamp it was told to remember, so one object should follow one stream.
 */
#include "sources/native/network_source_helpers.h"

#include <algorithm>

#include "sources/media_flags.h"
#include "ts/packet/ts_header.h"
#include "wire/packet_header.h"
#include "wire/rtp_header.h"

namespace ulvo {
namespace {

constexpr std::size_t first_flag_byte = packet_header::size;
constexpr std::size_t second_flag_byte = packet_header::size + 1;
constexpr std::uint8_t flow_control_mask = 0x07;
constexpr int two_byte_flow_control_shift = 3;
constexpr std::uint8_t pass_through_bit = 0x01;

}  // namespace

bool network_source_helpers::is_data_packet(byte_view packet) { return live_packet_type_is_V_e_p(packet); }

bool network_source_helpers::is_extra_packet(byte_view packet, bool progressive) {
  const packet_type type = packet_header::payload_type(packet);
  return type == packet_type::progressive_data || type == packet_type::clock ||
         (progressive && live_header_type_is_X_or_q(type));
}

bool network_source_helpers::check_ssrc(byte_view packet, std::uint32_t ssrc) {
  return packet_header::ssrc16_equals(packet, ssrc);
}

std::optional<std::uint32_t> network_source_helpers::header_extension_size(byte_span packet) {
  const auto flags = media_flags::read(packet.subspan(packet_header::size));
  return flags ? std::optional(flags->size()) : std::nullopt;
}

std::optional<std::uint8_t> network_source_helpers::flow_control_value(byte_view packet, bool progressive,
                                                                       bool large_packets) {
  // These types carry the value in the header itself, so the flag bytes are not looked at.
  if (live_header_type_is_e_f_p_q(packet_header::payload_type(packet))) return packet_header::bits3(packet);
  if (progressive || large_packets) {
    if (packet.size() <= second_flag_byte + 1) return std::nullopt;
    // In the two-byte form the value is in bits 3 to 5: 0x2A gives 5. Read by the one-byte rule
    // below, the same byte would give 2.
    return (packet[second_flag_byte] >> two_byte_flow_control_shift) & flow_control_mask;
  }
  // In the one-byte form a second flag byte exists only when the first announces extra bytes.
  // Without that check, payload would be read as flow control.
  if (packet.size() <= second_flag_byte || (packet[first_flag_byte] & media_flag::extra_count) == 0)
    return std::nullopt;
  return packet[second_flag_byte] & flow_control_mask;
}

bool network_source_helpers::wants_pass_through(byte_view packet) {
  return packet.size() > second_flag_byte && (packet[second_flag_byte] & pass_through_bit) != 0;
}

bool network_source_helpers::is_rtp_ts(byte_view packet) {
  if (packet.size() <= rtp_fixed_header_size || RTP_header(packet).payload_type != rtp_payload_type_mp2t) return false;
  const auto header_size = rtp_header_size(packet);
  // The payload must be a whole number of transport packets: 1328 bytes with a 12-byte header
  // leave 1316, which is 7 times 188.
  return header_size && (packet.size() - *header_size) % ts_packet_size == 0;
}

void network_source_helpers::init_header(byte_span packet, bool alt_type, std::uint32_t ssrc) {
  // Clears the fields that are not set below, which would otherwise keep whatever the buffer held.
  std::ranges::fill(packet.first(packet_header::size), std::uint8_t{0});
  packet_header::set_payload_type(packet, alt_type ? packet_type::retransmission_seq20 : packet_type::retransmission);
  packet_header::set_ssrc(packet, ssrc);
}

std::uint32_t network_source_helpers::read_timestamp(byte_span packet, bool remember) {
  const std::uint32_t received = packet_header::value31(packet);
  if (received == 0) {
    // The packet is patched in place, but the caller still gets 0 and can tell that the stamp was
    // filled in.
    packet_header::set_value31(packet, last_timestamp_);
  } else if (remember) {
    last_timestamp_ = received;
  }
  return received;
}

}  // namespace ulvo
