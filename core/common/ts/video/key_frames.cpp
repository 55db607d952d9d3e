/*
 * Looks for parameter sets and key frames in raw video data and in transport-stream packets. The
 * contains functions share one search over the first bytes and differ in the NAL header they
 * accept. The packet functions take out the payload or PES bytes first and leave the decoding to
 * h264_parser.
 */
#include "ts/video/key_frames.h"

#include <algorithm>

#include "ts/packet/ts_pes.h"
#include "ts/video/annexb.h"
#include "ts/video/h264_sps.h"
#include "ts/video/video_es_parser.h"

namespace ulvo {
namespace {

/// Offers each start code near the beginning, by its length and the NAL header behind it.
bool any_early_nal_unit(byte_view data, auto matches) {
  constexpr std::size_t positions_searched = ts_packet_size - long_start_code_size - 1;
  // The second bound keeps the header byte inside the data for the longest start code.
  for (std::size_t at = 0; at < positions_searched && at + long_start_code_size < data.size(); ++at) {
    const std::size_t start_code = annexb_start_code_length(data.subspan(at));
    if (start_code > 0 && matches(start_code, data[at + start_code])) return true;
  }
  return false;
}

}  // namespace

bool h264_contains_sps(byte_view data) {
  return any_early_nal_unit(data, [](std::size_t start_code, std::uint8_t header) {
    return start_code == long_start_code_size && h264_nal_type(header) == h264_nal::sps;
  });
}

bool hevc_contains_sps(byte_view data) {
  return any_early_nal_unit(data,
                            [](std::size_t, std::uint8_t header) { return hevc_nal_type(header) == hevc_nal::sps; });
}

bool ts_starts_h264_idr(const std::uint8_t* packet) {
  return ts_has_sync_byte(packet) && h264_parser(ts_payload(packet)).get_frame_type(sei_mode::skip) == frame_type::key;
}

bool ts_buffer_has_h264_idr(byte_view buffer) { return std::ranges::any_of(ts_packets(buffer), ts_starts_h264_idr); }

bool ts_probe_video_size(const std::uint8_t* packet, int& width, int& height) {
  const byte_view pes = ts_pes_bytes(packet);
  if (pes_get_start_code(pes) != pes_start_code || !ts_starts_video_pes(packet)) return false;

  // Starting at the PTS place passes over the start code of the PES itself.
  for (auto code = find_behind_start_code(pes, pes_pts_offset); code; code = find_behind_start_code(pes, *code)) {
    if (pes[*code] == mpgv_sequence_header_code) return true;
    if (h264_nal_type(pes[*code]) != h264_nal::sps) continue;

    // The code position is just behind the start code, while parse_sps wants to begin on it.
    const auto sps = h264_parser(pes).parse_sps(*code - short_start_code_size);
    // A set that cannot be read ends the search, and width and height stay as they were.
    if (!sps) return false;
    width = sps->width;
    height = sps->height;
    return true;
  }
  return false;
}

}  // namespace ulvo
