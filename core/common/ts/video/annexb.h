// Start codes and NAL headers in the byte streams of H.264 and HEVC (Annex B of both).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "wire/byte_reader.h"

namespace ulvo {

inline constexpr std::size_t short_start_code_size = 3;
inline constexpr std::size_t long_start_code_size = 4;

enum class h264_nal { slice = 1, slice_partition_a = 2, idr_slice = 5, sei = 6, sps = 7 };
enum class hevc_nal { first_irap_slice = 16, last_slice = 21, sps = 33, prefix_sei = 39, suffix_sei = 40 };

inline constexpr std::size_t h264_nal_header_size = 1;
inline constexpr std::size_t hevc_nal_header_size = 2;

/// The forbidden_zero_bit is part of these types. A PES header has the same start code and a stream id with
/// that bit set, and so matches no type that we look for.
constexpr h264_nal h264_nal_type(std::uint8_t header) { return static_cast<h264_nal>(header & 0x9F); }
constexpr hevc_nal hevc_nal_type(std::uint8_t header) { return static_cast<hevc_nal>(header >> 1); }

/// 4 when the data starts with 00 00 00 01, 3 for 00 00 01, else 0.
constexpr std::size_t annexb_start_code_length(byte_view data) {
  if (data.size() < short_start_code_size || data[0] != 0 || data[1] != 0) return 0;
  if (data[2] == 1) return short_start_code_size;
  return data[2] == 0 && data.size() >= long_start_code_size && data[3] == 1 ? long_start_code_size : 0;
}

/// The position of the byte behind the first 00 00 01 that begins at or after `from`, if the data has that byte.
constexpr std::optional<std::size_t> find_behind_start_code(byte_view data, std::size_t from) {
  for (std::size_t at = from + short_start_code_size; at < data.size(); ++at) {
    if (data[at - 1] == 1 && data[at - 2] == 0 && data[at - 3] == 0) return at;
  }
  return std::nullopt;
}

}  // namespace ulvo
