/*
 * Reads packet headers of a transport stream to check its framing, measure its bitrate and find
 * its key frames. The public functions walk the bytes in steps of one packet, starting at offset
 * 0, and give the helpers whole packets, which index the header bytes without checking the size.
 * Nothing is kept between calls.
 */
#include "support/sender/media/transport_stream.h"

#include <algorithm>
#include <array>

namespace ulvo::testing::sending {
namespace {

constexpr std::size_t adaptation_length_offset = 4;
constexpr std::uint8_t has_adaptation_field = 0x20;
constexpr std::uint8_t starts_payload_unit = 0x40;
constexpr std::uint8_t random_access_flag = 0x40;
constexpr std::uint8_t pcr_flag = 0x10;

std::uint64_t big_endian(octet_view bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

// The PID is the low 13 bits of these two bytes; the mask removes the three flag bits above it.
std::uint64_t pid_of(octet_view packet) { return big_endian(packet.subspan(1, 2)) & 0x1FFF; }

bool has_adaptation_flag(octet_view packet, std::uint8_t flag) {
  // An adaptation field of length 0 has no flags byte, so the length is tested before the byte
  // after it is read.
  return packet[0] == ts_sync_byte && (packet[3] & has_adaptation_field) && packet[adaptation_length_offset] > 0 &&
         (packet[adaptation_length_offset + 1] & flag);
}

std::uint64_t pcr_base_of(octet_view packet) {
  // The five bytes hold the 33 bits of the base and 7 bits that follow it, which the shift drops.
  // The result counts at 90 kHz.
  return big_endian(packet.subspan(adaptation_length_offset + 2, 5)) >> 7;
}

std::optional<std::uint64_t> key_frame_pts(octet_view packet) {
  constexpr std::array<std::uint8_t, 3> start_code{0, 0, 1};
  constexpr std::size_t pts_offset = 9;
  constexpr std::size_t pts_size = 5;
  if (!has_adaptation_flag(packet, random_access_flag) || !(packet[1] & starts_payload_unit)) return std::nullopt;
  const std::size_t pes_offset = adaptation_length_offset + 1 + packet[adaptation_length_offset];
  // The length byte comes from the stream and can point past the packet, so this check must
  // precede the subspan and the reads below.
  if (pes_offset + pts_offset + pts_size > packet.size()) return std::nullopt;

  const octet_view pes = packet.subspan(pes_offset);
  const bool is_video = std::ranges::equal(pes.first(start_code.size()), start_code) && (pes[3] & 0xF0) == 0xE0;
  const bool has_pts = (pes[7] & 0x80) != 0;
  if (!is_video || !has_pts) return std::nullopt;
  const std::uint64_t field = big_endian(pes.subspan(pts_offset, pts_size));
  // The 33 bits lie in groups of 3, 15 and 15 with marker bits between them. The bytes 21 00 07 D8
  // 61 (hex) give 0, 3 and 27,696, so 3 * 32,768 + 27,696 = 126,000 ticks, or 1.4 s.
  return (field >> 33 & 0x7) << 30 | (field >> 17 & 0x7FFF) << 15 | (field >> 1 & 0x7FFF);
}

}  // namespace

bool is_whole_ts_packets(octet_view bytes) {
  if (bytes.empty() || bytes.size() % ts_packet_size != 0) return false;
  for (std::size_t offset = 0; offset < bytes.size(); offset += ts_packet_size) {
    if (bytes[offset] != ts_sync_byte) return false;
  }
  return true;
}

std::optional<std::uint64_t> measure_bitrate(octet_view stream) {
  struct clock_sample {
    std::uint64_t offset, pid, ticks;
  };
  std::vector<clock_sample> samples;
  for (std::size_t offset = 0; offset + ts_packet_size <= stream.size(); offset += ts_packet_size) {
    const octet_view packet = stream.subspan(offset, ts_packet_size);
    if (packet[0] != ts_sync_byte) break;
    if (!has_adaptation_flag(packet, pcr_flag)) continue;
    const clock_sample sample{offset, pid_of(packet), pcr_base_of(packet)};
    // The first PCR fixes the PID. Clock values that do not rise are left out, so the division
    // below has a divisor of at least 1.
    if (samples.empty() || (sample.pid == samples.back().pid && sample.ticks > samples.back().ticks)) {
      samples.push_back(sample);
    }
  }
  if (samples.size() < 2) return std::nullopt;
  const std::uint64_t bits = (samples.back().offset - samples.front().offset) * 8;
  return std::max<std::uint64_t>(1, bits * ticks_per_second / (samples.back().ticks - samples.front().ticks));
}

std::vector<key_frame> find_key_frames(octet_view stream) {
  std::vector<key_frame> frames;
  for (std::size_t offset = 0; offset + ts_packet_size <= stream.size(); offset += ts_packet_size) {
    if (const auto pts = key_frame_pts(stream.subspan(offset, ts_packet_size))) frames.push_back({offset, *pts});
  }
  return frames;
}

}  // namespace ulvo::testing::sending
