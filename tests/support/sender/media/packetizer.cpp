/*
 * Builds the bytes of a media packet from the inside out: the payload may get an RTP header, the
 * result may be compressed, and only then is it placed behind the packet header and flag bytes and
 * encrypted in place. Encryption comes last because encrypted bytes no longer compress. The RTP
 * counts and the cipher counter move on with every build, so packets have to be built in the order
 * in which they are to be numbered.
 */
#include "support/sender/media/packetizer.h"

#include "support/sender/codec/compression.h"

namespace ulvo::testing::sending {
namespace {

namespace first_flag {
constexpr std::uint8_t one_more_byte = 0x01;
constexpr std::uint8_t frame_end = 0x04;
constexpr std::uint8_t compressed = 0x08;
constexpr std::uint8_t encrypted = 0x10;
}  // namespace first_flag

// On-demand packets always have it, and do not count it.
std::optional<std::uint8_t> second_flag_byte(bool on_demand, const sender_payload& payload, segment_marks marks) {
  // Bit 0 marks the end and bits 1 and 2 hold the rendition: the last packet of rendition 2 gives
  // 1 + 4 = 5.
  if (on_demand) return static_cast<std::uint8_t>((marks.last ? 1 : 0) | (marks.rendition_index & 0x3) << 1);
  if (payload.program) return static_cast<std::uint8_t>((*payload.program & 0x7) << 3);
  return std::nullopt;
}

// Bits above the width are dropped, which makes a two-byte sequence wrap from 65535 to 0.
void append_big_endian(std::uint64_t value, int width, octets& bytes) {
  while (width-- > 0) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * width)));
}

}  // namespace

// Receivers never expand a download.
packetizer::packetizer(const sender_media& media, const flow_plan& plan)
    : rtp_(media.rtp),
      bitrate_(plan.content->bitrate()),
      compress_(media.compress && !plan.download),
      counter_(media.encryption.first_counter) {
  if (plan.key.cipher != sender_cipher::none) cipher_.emplace(plan.key);
}

bool packetizer::build(const packet_header& header, const sender_payload& payload, segment_marks marks,
                       octets& packet) {
  octet_view bytes = rtp_ ? with_rtp_header(payload.bytes) : payload.bytes;
  const bool compressed = compress_ && compress_payload(bytes, code_);
  if (compressed) bytes = code_;

  const auto second_byte = second_flag_byte(header.on_demand, payload, marks);
  std::uint8_t first_byte = 0;
  if (second_byte && !header.on_demand) first_byte |= first_flag::one_more_byte;
  if (payload.frame_end) first_byte |= first_flag::frame_end;
  if (compressed) first_byte |= first_flag::compressed;
  if (cipher_) first_byte |= first_flag::encrypted;

  // Cutting back to the header drops the flags and body of a reused packet but keeps its memory.
  packet.resize(packet_header_size);
  write_header(header, packet);
  packet.push_back(first_byte);
  if (second_byte) packet.push_back(*second_byte);
  if (cipher_) {
    for (std::size_t i = 0; i < counter_size; ++i) packet.push_back(static_cast<std::uint8_t>(counter_ >> (8 * i)));
  }
  packet.insert(packet.end(), bytes.begin(), bytes.end());
  // The counter rises only after use, so the packet carries the value it was encrypted with.
  // Header, flags and counter stay readable, which lets media_flow::resend rewrite the header
  // without touching the body.
  if (cipher_) cipher_->apply(counter_++, std::span(packet).last(bytes.size()));
  return compressed;
}

// RFC 3550 and RFC 2250. The time follows from the position in the stream, not from a clock.
octet_view packetizer::with_rtp_header(octet_view payload) {
  constexpr std::uint8_t version_two = 0x80;
  constexpr std::uint8_t mpeg_transport_stream = 33;
  rtp_packet_ = {version_two, mpeg_transport_stream};
  append_big_endian(rtp_->first_sequence + rtp_packets_, 2, rtp_packet_);
  // Only bytes of earlier payloads count, so the first packet has time 0. At 8,000,000 bits a
  // second, 1,000,000 earlier bytes give exactly ticks_per_second.
  append_big_endian(rtp_bytes_ * 8 * ticks_per_second / bitrate_, 4, rtp_packet_);
  append_big_endian(rtp_->ssrc, 4, rtp_packet_);
  rtp_packet_.insert(rtp_packet_.end(), payload.begin(), payload.end());
  ++rtp_packets_;
  rtp_bytes_ += payload.size();
  return rtp_packet_;
}

}  // namespace ulvo::testing::sending
