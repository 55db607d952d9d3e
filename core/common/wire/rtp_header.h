// The fixed header of an RTP packet (RFC 3550, section 5.1), and where the payload behind it starts.
#pragma once

#include <cstdint>
#include <optional>

#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace ulvo {

inline constexpr std::uint32_t rtp_fixed_header_size = 12;
inline constexpr std::uint8_t rtp_version = 2;
inline constexpr std::uint8_t rtp_payload_type_mp2t = 33;

// Decodes anything: callers test the version and the payload type. A field beyond the packet's end is 0.
struct RTP_header {
  RTP_header() = default;
  explicit RTP_header(byte_view packet) { parse(packet); }

  void parse(byte_view packet);

  std::uint8_t version = 0;
  bool padding = false;
  bool extension = false;
  std::uint8_t csrc_count = 0;
  std::uint8_t payload_type = 0;
  bool marker = false;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
};

// The length of the header with its CSRC list and extension; nothing when that does not fit the packet.
std::optional<std::uint32_t> rtp_header_size(byte_view packet);

// Where the payload starts if this is an RTP packet of whole transport-stream packets, otherwise 0.
std::uint32_t rtp_ts_payload_offset(byte_view packet);

std::uint16_t rtp_get_seq(byte_view packet);
std::uint32_t rtp_get_timestamp(byte_view packet);
std::uint32_t rtp_get_ssrc(byte_view packet);

// These edit a header in place. The packet holds at least the fixed header.
void live_header_write_seq(byte_span packet, std::uint16_t sequence);
void live_header_write_timestamp(byte_span packet, std::uint32_t timestamp);
void live_header_set_flag8(byte_span packet);

}  // namespace ulvo
