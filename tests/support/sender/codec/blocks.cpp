/*
 * Writes what a sender tells about its stream, version and FEC as blocks of fields, and reads some
 * of them back. The functions ending in _fields give the contents of one block; description_blocks
 * and append_protocol_version wrap such contents into blocks. Fields have no names, only a place,
 * so a change of order or width in the FEC, QoS or version fields must be made in the matching
 * reader as well.
 */
#include "support/sender/codec/blocks.h"

#include <algorithm>

namespace ulvo::testing::sending {
namespace {

// Written in place of a 32-bit value that is absent, and also the ceiling for the bit rate.
constexpr std::uint32_t not_set = 0xFFFF'FFFF;

namespace fec_flag {
constexpr std::uint8_t enabled = 0x01;
constexpr std::uint8_t adaptive = 0x01;  // In the second byte of flags, like the next.
constexpr std::uint8_t always = 0x02;
}  // namespace fec_flag

namespace info_flag {
constexpr std::uint8_t extra_follows = 0x01;
constexpr std::uint8_t duration_follows = 0x02;
constexpr std::uint8_t position_follows = 0x04;
constexpr std::uint8_t always = 0x08;
}  // namespace info_flag

namespace extra_flag {
constexpr std::uint8_t has_start_sequence = 0x01;
constexpr std::uint8_t has_first_pts = 0x02;
}  // namespace extra_flag

field_writer info_fields(const stream_description& stream) {
  // These bits announce the blocks that description_blocks adds for a file, so both must test the
  // same condition. The flags come to 0x0F with a file and to 0x09 without.
  const int file_blocks = stream.file ? info_flag::duration_follows | info_flag::position_follows : 0;
  field_writer out;
  out.u8(static_cast<std::uint8_t>(info_flag::always | info_flag::extra_follows | file_blocks));
  // Compared in 64 bits, so a rate too large for the field is capped; cut to 32 bits,
  // 5,000,000,000 would turn into 705,032,704.
  out.u16(stream.packet_rate).u32(std::min<std::uint64_t>(stream.bitrate, not_set)).u32(stream.payload_size);
  // The packet rate goes out a second time here, now in 32 bits.
  return out.u8(stream.flags).counted(stream.wrapped_key).counted(stream.key_iv).u32(stream.packet_rate);
}

field_writer extra_fields(const stream_description& stream) {
  constexpr std::uint16_t no_interval_factor = 0;
  // The flag tells a missing first PTS from one that is really 0, as the field holds 0 in both
  // cases and keeps its place.
  const int flags = extra_flag::has_start_sequence | (stream.first_pts ? extra_flag::has_first_pts : 0);
  field_writer out;
  out.u16(no_interval_factor).u8(static_cast<std::uint8_t>(flags));
  return out.u32(stream.next_sequence).u64(stream.first_pts.value_or(0));
}

}  // namespace

field_writer version_fields(const sender_version& version) {
  // The build comes after three single bytes, which read_version_build skips.
  return field_writer().u8(version.major_number).u8(version.minor_number).u8(version.patch).u32(version.build);
}

field_writer fec_fields(const seen_fec& fec) {
  field_writer out;
  out.u8(fec.enabled ? fec_flag::enabled : 0).u32(fec.overhead_percent).u32(fec.block_ms);
  // Gives 0x03 when adaptive and 0x02 when not; read_fec looks at the lowest bit alone.
  out.u8(fec.adaptive ? fec_flag::always | fec_flag::adaptive : fec_flag::always);
  return out.u8(static_cast<std::uint8_t>(fec.code));
}

field_writer qos_fields(std::uint32_t latency_ms, const seen_fec& fec) {
  constexpr std::uint32_t interval_ms = 10;
  field_writer out;
  out.u32(interval_ms).u32(latency_ms).u8(fec.enabled);
  // Without FEC the block length is marked as not set, though fec_fields still writes block_ms as
  // it stands.
  return out.u32(not_set).u32(not_set).u32(fec.enabled ? fec.block_ms : not_set);
}

field_writer duration_fields(std::uint32_t seconds) { return field_writer().u32(seconds).u32(0); }

field_writer position_fields(std::uint64_t length, std::uint32_t first_sequence) {
  return field_writer().u64(length).u32(first_sequence).u32(0);
}

field_writer multicast_fields(const sender_address& group, const std::string& source) {
  return field_writer().text(group.host).u16(group.port).text(source);
}

seen_fec read_fec(field_reader fields) {
  seen_fec fec;
  fec.enabled = (fields.u8() & fec_flag::enabled) != 0;
  fec.overhead_percent = fields.u32();
  fec.block_ms = fields.u32();
  fec.adaptive = (fields.u8() & fec_flag::adaptive) != 0;
  fec.code = static_cast<char>(fields.u8());
  return fec;
}

std::uint32_t read_qos_latency(field_reader fields) {
  constexpr std::size_t latency_offset = 4;
  // Skips the interval, the 32-bit field that qos_fields puts before the latency.
  return fields.skip(latency_offset).u32();
}

std::uint32_t read_version_build(field_reader fields) {
  constexpr std::size_t build_offset = 3;
  return fields.skip(build_offset).u32();
}

field_writer description_blocks(const stream_description& description) {
  field_writer out;
  // The info block goes first, as its flags say which blocks follow.
  out.block(info_fields(description)).block(extra_fields(description));
  if (description.file) {
    out.block(duration_fields(description.file->duration_s));
    // The position starts from the same sequence number that the extra block carries.
    out.block(position_fields(description.file->length, description.next_sequence));
  }
  return out;
}

void append_protocol_version(field_writer& blocks, const sender_version& version) {
  constexpr std::uint32_t first_build = 9933;
  constexpr std::uint32_t protocol_version = 2;
  // Build 9932 leaves `blocks` as it was, with no block to say so; 9933 adds one that holds 2.
  if (version.build >= first_build) blocks.block(field_writer().u32(protocol_version));
}

}  // namespace ulvo::testing::sending
