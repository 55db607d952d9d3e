// The PES that starts in a transport-stream packet, and searches of a buffer for PES timestamps.
#pragma once

#include <cstdint>
#include <optional>

#include "ts/packet/pes_header.h"
#include "ts/packet/ts_header.h"

namespace ulvo {

constexpr bool ts_starts_payload_unit(const std::uint8_t* packet) {
  return ts_has_sync_byte(packet) && ts_has_payload(packet) && ts_get_payload_unit_start(packet);
}

/// -1 when no PES starts in the packet. A damaged packet gives an offset outside it: read through ts_pes_bytes.
constexpr int ts_pes_header_offset(const std::uint8_t* packet) {
  return ts_starts_payload_unit(packet) ? static_cast<int>(ts_payload_offset(packet)) : -1;
}

/// The packet's bytes from the PES header on, for the pes_ readers; empty when no PES starts in it.
constexpr byte_view ts_pes_bytes(const std::uint8_t* packet) {
  return ts_starts_payload_unit(packet) ? ts_payload(packet) : byte_view{};
}

/// The same bytes for the writers: `pes_header_view{ts_pes_bytes(packet)}`.
constexpr byte_span ts_pes_bytes(std::uint8_t* packet) {
  const std::size_t size = ts_pes_bytes(static_cast<const std::uint8_t*>(packet)).size();
  return size > 0 ? std::span(packet, ts_packet_size).last(size) : byte_span{};
}

/// -1 when no PES with an optional header starts in the packet.
constexpr int ts_pes_optional_header_offset(const std::uint8_t* packet) {
  const std::span pes = ts_pes_bytes(packet);
  if (pes.size() <= pes_optional_header_offset || !pes_has_optional_header(pes_get_stream_id(pes))) return -1;
  return ts_pes_header_offset(packet) + static_cast<int>(pes_optional_header_offset);
}

/// The timestamps and kind of the PES that starts in the packet; absent unless it carries a PTS.
constexpr std::optional<pes_timestamps> ts_get_pes_pts_dts(const std::uint8_t* packet) {
  return pes_get_pts_dts(ts_pes_bytes(packet));
}

/// As ts_get_pes_pts_dts, and absent for a null packet, which may be a deleted PES start.
constexpr std::optional<pes_timestamps> ts_get_pes_timestamps(const std::uint8_t* packet) {
  return ts_get_pid(packet) == ts_null_pid ? std::nullopt : ts_get_pes_pts_dts(packet);
}

constexpr bool ts_starts_video_pes(const std::uint8_t* packet) {
  return pes_is_video_stream(pes_get_stream_id(ts_pes_bytes(packet)));
}

constexpr bool ts_starts_audio_pes(const std::uint8_t* packet) {
  return pes_is_audio_stream(pes_get_stream_id(ts_pes_bytes(packet)));
}

/// The DTS, or else the PTS, of the first video (or other than video) PES on `pid`; no_timestamp when there
/// is none. A `pid` of 0 accepts any and receives the one found.
std::int64_t ts_find_first_pes_timestamp(byte_view buffer, std::uint16_t& pid, bool want_video);

/// The same for the last such PES. Packets are counted back from the buffer's end.
std::int64_t ts_find_last_pes_timestamp(byte_view buffer, std::uint16_t& pid, bool want_video);

/// The DTS of the first video PES with a PTS; no_timestamp when that has no DTS or there is none.
std::int64_t ts_find_first_video_dts(byte_view buffer);

}  // namespace ulvo
