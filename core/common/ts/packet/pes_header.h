// Readers of a PES header (ISO/IEC 13818-1, 2.4.3.6). Each takes the bytes that remain from the start of
// the header; a field that does not fit in them is absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ts/packet/ts_header.h"

namespace ulvo {

inline constexpr std::int64_t no_timestamp = -1;
inline constexpr std::uint32_t pes_start_code = 0x000001;

inline constexpr std::size_t pes_stream_id_offset = 3;
inline constexpr std::size_t pes_packet_length_offset = 4;
inline constexpr std::size_t pes_optional_header_offset = 6;
inline constexpr std::size_t pes_timestamp_size = 5;
inline constexpr std::size_t pes_pts_offset = 9;
inline constexpr std::size_t pes_dts_offset = pes_pts_offset + pes_timestamp_size;

/// The first two bits of every optional header.
inline constexpr std::uint8_t pes_marker = 0b10;

/// The two bits of PTS_DTS_flags.
inline constexpr std::uint8_t pes_has_pts = 0b10;
inline constexpr std::uint8_t pes_has_dts = 0b01;

/// A field in the three fixed bytes of the optional header.
struct pes_opt_field {
  std::size_t byte;
  std::uint8_t mask;
  int shift = 0;
};

namespace pes_opt {
inline constexpr pes_opt_field marker{0, 0xC0, 6};
inline constexpr pes_opt_field scrambling_control{0, 0x30, 4};
inline constexpr pes_opt_field priority{0, 0x08};
inline constexpr pes_opt_field data_alignment{0, 0x04};
inline constexpr pes_opt_field copyright{0, 0x02};
inline constexpr pes_opt_field original_or_copy{0, 0x01};
inline constexpr pes_opt_field pts_dts_flags{1, 0xC0, 6};
inline constexpr pes_opt_field escr{1, 0x20};
inline constexpr pes_opt_field es_rate{1, 0x10};
inline constexpr pes_opt_field dsm_trick_mode{1, 0x08};
inline constexpr pes_opt_field additional_copy_info{1, 0x04};
inline constexpr pes_opt_field crc{1, 0x02};
inline constexpr pes_opt_field extension{1, 0x01};
inline constexpr pes_opt_field header_data_length{2, 0xFF};
}  // namespace pes_opt

/// Reads a field from the bytes that start at the optional header. A one-bit flag gives its masked bit.
constexpr std::uint8_t pes_opt_get(byte_view optional_header, pes_opt_field field) {
  if (field.byte >= optional_header.size()) return 0;
  return static_cast<std::uint8_t>((optional_header[field.byte] & field.mask) >> field.shift);
}

constexpr bool pes_is_video_stream(std::uint8_t stream_id) { return stream_id >= 0xE0 && stream_id <= 0xEF; }
constexpr bool pes_is_audio_stream(std::uint8_t stream_id) { return stream_id >= 0xC0 && stream_id <= 0xDF; }

constexpr bool pes_has_optional_header(std::uint8_t stream_id) {
  switch (stream_id) {
    case 0xBC:  // program_stream_map
    case 0xBE:  // padding_stream
    case 0xBF:  // private_stream_2
    case 0xF0:  // ECM
    case 0xF1:  // EMM
    case 0xF2:  // DSM-CC
    case 0xF8:  // ITU-T H.222.1 type E
    case 0xFF:  // program_stream_directory
      return false;
    default: return true;
  }
}

constexpr std::uint32_t pes_get_start_code(byte_view pes) {
  return pes.size() >= pes_stream_id_offset ? std::uint32_t{read_u16_be(pes.data())} << 8 | pes[2] : 0;
}

constexpr std::uint8_t pes_get_stream_id(byte_view pes) {
  return pes.size() > pes_stream_id_offset ? pes[pes_stream_id_offset] : 0;
}

constexpr std::uint16_t pes_get_packet_length(byte_view pes) {
  return pes.size() >= pes_optional_header_offset ? read_u16_be(&pes[pes_packet_length_offset]) : 0;
}

/// Decodes a five-byte PTS or DTS field. The prefix and the marker bits are not checked.
constexpr std::int64_t pes_decode_timestamp(const std::uint8_t* field) {
  return std::int64_t{field[0] & 0x0E} << 29 | std::int64_t{read_u16_be(field + 1) >> 1} << 15 |
         read_u16_be(field + 3) >> 1;
}

/// What a PES header with a PTS says. Times are 33-bit values at 90 kHz.
struct pes_timestamps {
  std::int64_t pts = no_timestamp;
  std::int64_t dts = no_timestamp;
  bool is_video = false;
  /// Only the stream ids 0xC0 to 0xCF count here.
  bool is_audio = false;
  bool scrambled = false;

  constexpr std::int64_t decoding_time() const { return dts != no_timestamp ? dts : pts; }
};

/// Absent unless the header carries a PTS. The start code is not checked.
constexpr std::optional<pes_timestamps> pes_get_pts_dts(byte_view pes) {
  const std::uint8_t stream_id = pes_get_stream_id(pes);
  if (pes.size() < pes_dts_offset || !pes_has_optional_header(stream_id)) return std::nullopt;

  const std::span optional_header = pes.subspan(pes_optional_header_offset);
  const std::uint8_t present = pes_opt_get(optional_header, pes_opt::pts_dts_flags);
  if (pes_opt_get(optional_header, pes_opt::marker) != pes_marker || (present & pes_has_pts) == 0) return std::nullopt;

  const bool has_dts = (present & pes_has_dts) != 0;
  if (has_dts && pes.size() < pes_dts_offset + pes_timestamp_size) return std::nullopt;
  return pes_timestamps{.pts = pes_decode_timestamp(&pes[pes_pts_offset]),
                        .dts = has_dts ? pes_decode_timestamp(&pes[pes_dts_offset]) : no_timestamp,
                        .is_video = pes_is_video_stream(stream_id),
                        .is_audio = stream_id >= 0xC0 && stream_id <= 0xCF,
                        .scrambled = pes_opt_get(optional_header, pes_opt::scrambling_control) != 0};
}

struct pes_payload_view {
  byte_view bytes;
  bool data_alignment = false;
};

/// The bytes behind the header. Absent when the header is longer than `pes` or than a transport packet.
constexpr std::optional<pes_payload_view> pes_payload(byte_view pes) {
  if (pes.size() < pes_optional_header_offset) return std::nullopt;
  const std::span optional_header = pes.subspan(pes_optional_header_offset);
  if (!pes_has_optional_header(pes_get_stream_id(pes))) return pes_payload_view{.bytes = optional_header};

  const std::size_t header_size = pes_pts_offset + pes_opt_get(optional_header, pes_opt::header_data_length);
  if (header_size > pes.size() || header_size > ts_packet_size) return std::nullopt;
  return pes_payload_view{.bytes = pes.subspan(header_size),
                          .data_alignment = pes_opt_get(optional_header, pes_opt::data_alignment) != 0};
}

}  // namespace ulvo
