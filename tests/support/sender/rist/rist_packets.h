// The test sender's own encoder and decoder for RIST: RTP, RTCP and the GRE tunnel around them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/sender/octets.h"

namespace ulvo::testing::sending {

inline constexpr std::size_t rist_packet_size = 188;
inline constexpr std::size_t rist_payload_size = 7 * rist_packet_size;

struct rtp_fields {
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
};

octets rtp_packet(const rtp_fields& fields, octet_view payload, bool delete_nulls);
/// Each is followed by a source description.
octets sender_report(const rtp_fields& latest, std::uint64_t ntp_time, std::uint32_t packets);
octets empty_receiver_report(std::uint32_t ssrc);

struct receiver_feedback {
  std::uint32_t report_blocks = 0;  ///< Those that answer a sender report.
  std::vector<std::uint16_t> wanted{};
};

/// Nothing unless the compound packet is well formed, opens with a receiver report, and concerns `ssrc`.
std::optional<receiver_feedback> read_feedback(octet_view compound, std::uint32_t ssrc);

enum class tunnel_form : std::uint16_t { full = 0x0800, keep_alive = 0x88B5, reduced = 0x88B6 };

struct tunnel_message {
  tunnel_form form = tunnel_form::reduced;
  std::optional<std::uint32_t> gre_sequence{};
  std::uint16_t source_port = 0;
  std::uint16_t destination_port = 0;
  octet_view payload{};
  // Of a keep-alive:
  bool deletes_nulls = false;
  bool reduced_headers = false;
  bool leaving = false;
};

octets encode(const tunnel_message& message);
/// Strict: it takes no GRE options, and checks the lengths and the checksum of a full header.
std::optional<tunnel_message> decode_tunnel(octet_view datagram);

bool is_first_transmission(octet_view rtp_or_rtcp);

}  // namespace ulvo::testing::sending
