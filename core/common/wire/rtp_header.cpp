/*
 * Decodes RTP headers, finds where a transport-stream payload starts, and patches single header
 * fields in place. Nothing is kept between calls. Reads go through byte_reader, so a short packet
 * gives zeros or no value.
 */
#include "wire/rtp_header.h"

#include <cstddef>

namespace ulvo {
namespace {

constexpr std::size_t sequence_offset = 2;
constexpr std::size_t timestamp_offset = 4;
constexpr std::size_t ssrc_offset = 8;
constexpr std::size_t word_size = 4;
constexpr std::size_t ts_packet_bytes = 188;

constexpr std::uint8_t padding_bit = 0x20;
constexpr std::uint8_t extension_bit = 0x10;
constexpr std::uint8_t csrc_count_mask = 0x0F;
constexpr std::uint8_t marker_bit = 0x80;
constexpr std::uint8_t payload_type_mask = 0x7F;

}  // namespace

// The reads must keep wire order, as each moves the reader on. Ten bytes still give sequence and
// timestamp, but an SSRC of 0.
void RTP_header::parse(byte_view packet) {
  byte_reader in(packet);
  const std::uint8_t flags = in.u8();
  version = flags >> 6;
  padding = (flags & padding_bit) != 0;
  extension = (flags & extension_bit) != 0;
  csrc_count = flags & csrc_count_mask;

  const std::uint8_t type = in.u8();
  marker = (type & marker_bit) != 0;
  payload_type = type & payload_type_mask;

  sequence = in.u16_be();
  timestamp = in.u32_be();
  ssrc = in.u32_be();
}

std::optional<std::uint32_t> rtp_header_size(byte_view packet) {
  const std::uint8_t flags = byte_reader(packet).u8();
  byte_reader in = reader_at(packet, rtp_fixed_header_size + word_size * (flags & csrc_count_mask));
  if ((flags & extension_bit) != 0) {
    in.skip(sizeof(std::uint16_t));  // The extension's profile.
    // The length counts 32-bit words behind these four bytes: two CSRCs and a length of 3 give 12
    // + 8 + 4 + 12 = 36.
    in.skip(word_size * in.u16_be());
  }
  // Failure sticks, so this one test covers every skip above, and an empty packet too.
  if (!in.ok()) return std::nullopt;
  return static_cast<std::uint32_t>(in.position());
}

std::uint32_t rtp_ts_payload_offset(byte_view packet) {
  if (packet.size() < ts_packet_bytes) return 0;

  // The version and the payload type decide, and the rest of the header is not read: this is asked of every datagram
  // that a failover group handles, several times, and most are plain transport stream.
  byte_reader in(packet);
  const std::uint8_t flags = in.u8();
  const std::uint8_t type = in.u8();
  if (flags >> 6 != rtp_version || (type & payload_type_mask) != rtp_payload_type_mp2t) return 0;

  const auto offset = rtp_header_size(packet);
  // A valid offset is at least 12, so 0 is unambiguous. 1328 bytes with a plain header leave 1316,
  // seven whole packets, and give 12.
  return offset && (packet.size() - *offset) % ts_packet_bytes == 0 ? *offset : 0;
}

std::uint16_t rtp_get_seq(byte_view packet) { return reader_at(packet, sequence_offset).u16_be(); }

std::uint32_t rtp_get_timestamp(byte_view packet) { return reader_at(packet, timestamp_offset).u32_be(); }

std::uint32_t rtp_get_ssrc(byte_view packet) { return reader_at(packet, ssrc_offset).u32_be(); }

void live_header_write_seq(byte_span packet, std::uint16_t sequence) {
  writer_at(packet, sequence_offset).u16_be(sequence);
}

void live_header_write_timestamp(byte_span packet, std::uint32_t timestamp) {
  writer_at(packet, timestamp_offset).u32_be(timestamp);
}

// Indexes without a bounds check, unlike the writers above. The bit lies within the payload type:
// 33 becomes 41.
void live_header_set_flag8(byte_span packet) { packet[1] |= 0x08; }

}  // namespace ulvo
